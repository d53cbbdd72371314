import '@fontsource-variable/outfit';
import './styles.css';
import { createRoot } from 'react-dom/client';
import { host } from './host';
import { loadScreen } from './screens/Shell';

const h = host();
// Whole-app tests drive the pages through this handle over the debugging port.
(globalThis as { __kavoHost?: unknown }).__kavoHost = h;

const root = document.getElementById('root');
h.ready()
  .then(() => loadScreen(h.windowLabel()))
  .then(
    (Screen) => createRoot(root!).render(<Screen host={h} />),
    (e: unknown) => {
      if (root) root.textContent = String(e);
    },
  );
