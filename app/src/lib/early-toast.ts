// Notices raised by the code of the entry chunk (the sign-in, the platform
// bridge). The notice library is a chunk of its own that the first frame does
// not wait for: a notice asked for before it arrived is raised as soon as it
// has, and the notice area (mounted once the first frame is drawn) shows every
// notice raised before it.
import type { ExternalToast, toast } from 'sonner';

type Library = { toast: typeof toast };
type Kind = 'message' | 'error' | 'warning';

export interface EarlyToasts {
  /** Fetches the library once; a failed fetch is tried again by the next call. */
  load: () => Promise<Library>;
  toast: Record<Kind, (message: string, data?: ExternalToast) => void>;
}

export function earlyToasts(fetchLibrary: () => Promise<Library>): EarlyToasts {
  let library: Library | null = null;
  let loading: Promise<Library> | null = null;
  const load = () => {
    loading ??= fetchLibrary().then(
      (module) => (library = module),
      (error: unknown) => {
        loading = null;
        throw error;
      },
    );
    return loading;
  };
  const raise = (kind: Kind) => (message: string, data?: ExternalToast) => {
    const show = ({ toast }: Library) => {
      if (kind === 'message') toast(message, data);
      else toast[kind](message, data);
    };
    if (library) show(library);
    else
      load().then(show, (error: unknown) => {
        // Nowhere left to show it: the console keeps it.
        console.error('Notice not shown:', message, error);
      });
  };
  return { load, toast: { message: raise('message'), error: raise('error'), warning: raise('warning') } };
}

const shared = earlyToasts(() => import('sonner'));
export const earlyToast = shared.toast;
export const loadToastLibrary = shared.load;
