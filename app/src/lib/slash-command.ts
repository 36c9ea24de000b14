export interface SlashCommandCall {
  command: string;
  arguments: string;
  display: string;
}

const FIRST_LINE = /^\/([^\s/]\S*)(?:[ \t]+(.*))?$/;

export function parseSlashCommand(text: string): SlashCommandCall | undefined {
  const trimmed = text.trim();
  if (!trimmed.startsWith('/')) return undefined;
  const newline = trimmed.indexOf('\n');
  const firstLine = newline === -1 ? trimmed : trimmed.slice(0, newline);
  const rest = newline === -1 ? '' : trimmed.slice(newline + 1);
  const match = FIRST_LINE.exec(firstLine);
  if (!match) return undefined;
  const command = match[1];
  const inline = (match[2] ?? '').replace(/^\s+/, '');
  const args = inline && rest ? `${inline}\n${rest}` : inline || rest;
  return { command, arguments: args, display: args ? `/${command} ${args}` : `/${command}` };
}
