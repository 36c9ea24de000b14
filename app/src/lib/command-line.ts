// One spelling of a command's arguments on one line, shared by every place
// that shows a command to the user (the MCP editor and cards, the list of what
// an untrusted workspace would run): an argument holding white space, a quote
// or a backslash is written in single quotes (a single quote inside as '\''),
// so that the line reads back as the same arguments.
export function formatCommand(args: readonly string[]): string {
  return args.map((arg) => (arg !== '' && !/[\s'"\\]/.test(arg) ? arg : `'${arg.replace(/'/g, `'\\''`)}'`)).join(' ');
}
