import { createRoot } from 'react-dom/client';
import { host } from './host';
import { Placeholder } from './screens/Placeholder';

const h = host();
// Whole-app tests drive the pages through this handle over the debugging port.
(globalThis as { __kavoHost?: unknown }).__kavoHost = h;

const root = document.getElementById('root');
h.ready().then(
  () => createRoot(root!).render(<Placeholder host={h} />),
  (e: unknown) => {
    if (root) root.textContent = String(e);
  },
);
