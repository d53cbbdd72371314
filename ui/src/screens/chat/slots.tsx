// The place the setup wizard fills; until it lands this shows only that it loads.

export function SetupSlot() {
  return <div className="setup">Loading…</div>;
}
