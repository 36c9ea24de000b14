// The session timeline alone, driven from the browser test through
// window.__timeline: a session of any size, a reply that grows, earlier
// messages that arrive on "加载更早的消息", and a search match to reveal.
import { useState, useSyncExternalStore } from 'react';
import { createRoot } from 'react-dom/client';
import { ChatMessageList } from '@/messages/timeline/chat-message-list';
import type { TimelineMessage } from '@/messages/timeline/message-plans';
import { TooltipProvider } from '@/ui/tooltip';
import '@/styles.css';

const words = ['alpha', 'bravo', 'charlie', 'delta', 'echo', 'foxtrot', 'golf', 'hotel'];

/** Message `n` of the session: rows of varying heights (one to seven paragraphs). */
function messageAt(n: number): TimelineMessage {
  const id = `msg_${String(n + 100000).slice(1)}`;
  const user = n % 2 === 0;
  const paragraphs = Array.from({ length: (n % 7) + 1 }, (_, i) => `row ${n} paragraph ${i}: ${words[(n + i) % words.length]} ${words[(n * 3 + i) % words.length]}`);
  return {
    info: { id, role: user ? 'user' : 'assistant', time: { created: n, completed: n + 1 } },
    parts: [{ id: `prt_${id}`, messageID: id, type: 'text', text: paragraphs.join('\n\n') }],
  } as TimelineMessage;
}

interface State {
  messages: TimelineMessage[];
  first: number;
  hasEarlier: boolean;
  match: string | null;
  query: string;
}
let state: State = { messages: [], first: 0, hasEarlier: false, match: null, query: '' };
const listeners = new Set<() => void>();
const set = (next: Partial<State>) => {
  state = { ...state, ...next };
  for (const listener of listeners) listener();
};
const subscribe = (listener: () => void) => (listeners.add(listener), () => listeners.delete(listener));

const range = (from: number, to: number) => Array.from({ length: to - from }, (_, i) => messageAt(from + i));

function Page() {
  const s = useSyncExternalStore(subscribe, () => state);
  const [loading, setLoading] = useState(false);
  const loadEarlier = () => {
    setLoading(true);
    setTimeout(() => {
      const first = Math.max(0, s.first - 40);
      set({ messages: [...range(first, s.first), ...state.messages], first, hasEarlier: first > 0 });
      setLoading(false);
    }, 50);
  };
  return (
    <div className="flex h-screen min-h-0 flex-col overflow-hidden">
      <ChatMessageList
        messages={s.messages}
        sessionId="ses_page"
        showThinking
        hasEarlierMessages={s.hasEarlier}
        loadingEarlierMessages={loading}
        onLoadEarlierMessages={loadEarlier}
        searchHighlightQuery={s.query}
        searchMatchMessageId={s.match}
        searchMatchMessageIds={new Set(s.match ? [s.match] : [])}
      />
    </div>
  );
}

// The browser reports a resize observer that changed layout during its own delivery as an error event.
let resizeLoops = 0;
window.addEventListener('error', (event) => {
  if (/ResizeObserver loop/.test(event.message)) resizeLoops += 1;
});

Object.assign(window, {
  __timeline: {
    /** "ResizeObserver loop" errors since the page loaded. */
    resizeLoops: () => resizeLoops,
    /** The newest `count` of `total` messages. */
    open(total: number, count = total) {
      set({ messages: range(total - count, total), first: total - count, hasEarlier: count < total });
    },
    /** Grows the last message (an unfinished reply) by `text`. */
    grow(text: string) {
      const last = state.messages[state.messages.length - 1];
      const part = last.parts[0];
      const grown = { ...last, info: { ...last.info, role: 'assistant', time: { created: 1 } }, parts: [{ ...part, text: `${part.text}${text}` }] } as TimelineMessage;
      set({ messages: [...state.messages.slice(0, -1), grown] });
    },
    /** Message `id` with `text` in place of what it held (a reply redrawn shorter or longer). */
    setText(id: string, text: string) {
      set({ messages: state.messages.map((m) => (m.info.id === id ? ({ ...m, parts: [{ ...m.parts[0], text }] } as TimelineMessage) : m)) });
    },
    /** Adds a message at the end: a prompt, or an unfinished reply with `text` so far. */
    append(role: 'user' | 'assistant', text: string) {
      const n = state.first + state.messages.length;
      const id = `msg_${String(n + 100000).slice(1)}`;
      const time = role === 'user' ? { created: n, completed: n + 1 } : { created: n };
      const message = { info: { id, role, time }, parts: [{ id: `prt_${id}`, messageID: id, type: 'text', text }] } as TimelineMessage;
      set({ messages: [...state.messages, message] });
    },
    /** The last message under a new id (an optimistic prompt taking the id the server gave it). */
    renameLast(id: string) {
      const last = state.messages[state.messages.length - 1];
      set({ messages: [...state.messages.slice(0, -1), { ...last, info: { ...last.info, id }, parts: last.parts.map((part) => ({ ...part, id: `prt_${id}`, messageID: id })) } as TimelineMessage] });
    },
    search(match: string | null, query: string) {
      set({ match, query });
    },
  },
});

createRoot(document.getElementById('root')!).render(
  <TooltipProvider delayDuration={0}>
    <Page />
  </TooltipProvider>,
);
