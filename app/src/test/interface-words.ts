// The words of a rendered screen a user reads (its texts, placeholders,
// labels and hover titles) that are the code's words rather than the
// interface's language: English terms for what the interface names in
// Chinese, and literal code quotes. Product names (OpenCode, MCP, Docker,
// Relaywick, App ID, App Secret) are fine; values given in the test data
// are left out by the caller.
const CODE_WORDS = /`|(?<![\w-])(React|API|host|sandbox(es)?|workspaces?|router|peers?|engine|runtime|templates?|starters?|prompt|pending|ready|agents?|tool|provider|Scheduling Engine)(?![\w-])/i;
// Lower case, it is a word of the code; capitalised, the name the chat service gives it.
const LOWER_CASE_NAMES = /app secret|app id/;

export function codeWordsIn(root: HTMLElement, dataValues: readonly string[] = []): string[] {
  const texts: string[] = [];
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) texts.push(node.textContent ?? '');
  for (const el of root.querySelectorAll('[placeholder], [aria-label], [title]')) {
    for (const name of ['placeholder', 'aria-label', 'title']) texts.push(el.getAttribute(name) ?? '');
  }
  return texts
    .map((text) => dataValues.reduce((left, value) => left.split(value).join(''), text).trim())
    .filter((text) => text && (CODE_WORDS.test(text) || LOWER_CASE_NAMES.test(text)));
}
