import { Toaster } from 'sonner';

import { useAppliedTheme } from './use-applied-theme';

// Notices follow the theme the page shows (chosen, or followed from the
// system), and sit at the bottom right, clear of the header's buttons. An
// open modal dialog turns pointer events off on the page's body: a notice's
// own button takes them still, so it works over the dialog, while the rest of
// the notice lets presses through to the dialog.
const toastOptions = { classNames: { actionButton: 'pointer-events-auto' } };

export default function ThemedToaster() {
  return <Toaster richColors position="bottom-right" theme={useAppliedTheme()} toastOptions={toastOptions} />;
}
