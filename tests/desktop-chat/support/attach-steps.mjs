// Putting files into the composer from inside the page, as the file chooser
// ("添加本地文件") and a drop hand them over: the bytes become a File, set on
// the composer's file input (then "change") or carried by a drop's DataTransfer.
import fs from 'node:fs';

// Builds window.__files[name] from base64 bytes, or from `size` bytes that
// start with `head` (a large file need not cross the driver).
export function makePageFile(app, { name, type, bytes = null, size = 0, head = '' }) {
  return app.run(
    `const [name, type, base64, size, head] = arguments;
     let parts;
     if (base64 !== null) {
       const raw = atob(base64);
       const data = new Uint8Array(raw.length);
       for (let i = 0; i < raw.length; i++) data[i] = raw.charCodeAt(i);
       parts = [data];
     } else {
       const data = new Uint8Array(size);
       data.set(new TextEncoder().encode(head));
       parts = [data];
     }
     window.__files ??= {};
     window.__files[name] = new File(parts, name, { type, lastModified: 1700000000000 });
     return window.__files[name].size;`,
    [name, type, bytes === null ? null : Buffer.from(bytes).toString('base64'), size, head],
  );
}

// The composer's local-file chooser answering with these page files.
export function chooseFiles(app, names) {
  return app.run(
    `const input = document.querySelector('[data-testid="composer-file-input"]');
     const transfer = new DataTransfer();
     for (const name of arguments[0]) transfer.items.add(window.__files[name]);
     input.files = transfer.files;
     input.dispatchEvent(new Event('change', { bubbles: true }));
     return input.files.length;`,
    [names],
  );
}

// These page files dragged over the composer's field and dropped there.
export function dropFiles(app, names) {
  return app.run(
    `const field = document.querySelector('[data-testid="session-composer"] textarea');
     const transfer = new DataTransfer();
     for (const name of arguments[0]) transfer.items.add(window.__files[name]);
     const over = new DragEvent('dragover', { bubbles: true, cancelable: true, dataTransfer: transfer });
     field.dispatchEvent(over);
     const drop = new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: transfer });
     const taken = !field.dispatchEvent(drop);
     return { overTaken: over.defaultPrevented, dropTaken: taken, effect: transfer.dropEffect };`,
    [names],
  );
}

export function readBytes(file) {
  return fs.readFileSync(file);
}
