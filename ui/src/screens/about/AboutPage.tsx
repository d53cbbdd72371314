// The About page: name, version, the privacy line and the searchable licences
// of everything Kavo contains or uses, loaded only when the page opens.
import { useEffect, useMemo, useState } from 'react';
import type { Host } from '../../host';
import { licenceGroups, noMatchLine, type LicenceData, type LicenceEntry } from './licences';

export function AboutPage({ host, onBack }: { host: Host; onBack: () => void }) {
  const [data, setData] = useState<LicenceData | null>(null);
  const [version, setVersion] = useState('unknown');
  const [search, setSearch] = useState('');

  useEffect(() => {
    let live = true;
    // A module that cannot be loaded leaves the page at "Loading…".
    import('virtual:kavo-licences').then(
      (m) => live && setData(m.default),
      () => undefined,
    );
    host.version().then(
      (v) => live && setVersion(v),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [host]);

  const groups = useMemo(() => (data ? licenceGroups(data.entries, search) : []), [data, search]);

  return (
    <section className="about" aria-label="About Kavo">
      <div className="about-header">
        <button type="button" className="about-back" aria-label="Back to chat" onClick={onBack}>
          ←
        </button>
        <div>
          <div className="about-title">Kavo</div>
          <div className="about-version-line">Version {version}</div>
        </div>
      </div>
      <div className="about-privacy">Your voice and prompts never leave this device.</div>
      <input
        type="search"
        className="about-search"
        placeholder="Search licences"
        aria-label="Search licences"
        value={search}
        onChange={(e) => setSearch(e.target.value)}
      />
      {data === null ? (
        <div className="settings-help">Loading…</div>
      ) : (
        <div className="about-list">
          {groups.length === 0 && <div className="settings-help">{noMatchLine(search)}</div>}
          {groups.map((g) => (
            <section key={g.kind} aria-label={g.label}>
              <h3 className="about-group">
                {g.label} ({g.entries.length})
              </h3>
              {g.entries.map((e) => (
                <LicenceItem key={e.id} entry={e} texts={data.texts} />
              ))}
            </section>
          ))}
        </div>
      )}
    </section>
  );
}

function LicenceItem({ entry, texts }: { entry: LicenceEntry; texts: Record<string, string> }) {
  const [open, setOpen] = useState(false);
  return (
    <details className="about-entry" onToggle={(e) => setOpen(e.currentTarget.open)}>
      <summary>
        <span className="about-name">{entry.name}</span> <span className="about-version">{entry.version}</span>{' '}
        <span className="about-spdx">{entry.license_spdx}</span>
      </summary>
      {open && (
        <div className="about-detail">
          {entry.attribution && <div>{entry.attribution}</div>}
          {entry.license_url && (
            <div>
              Licence: <span className="about-url">{entry.license_url}</span>
            </div>
          )}
          {entry.source_url && (
            <div>
              Source: <span className="about-url">{entry.source_url}</span>
            </div>
          )}
          {entry.text_ids.length === 0 && <div>Full licence text not bundled; see the licence identifier above.</div>}
          {entry.text_ids.map((id) => (
            <pre key={id} className="about-text">
              {texts[id]}
            </pre>
          ))}
        </div>
      )}
    </details>
  );
}
