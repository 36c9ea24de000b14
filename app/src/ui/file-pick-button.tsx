import { useRef, type ReactNode } from 'react';

import { Button, type ButtonProps } from './button';

/**
 * A styled button that opens the file chooser; the browser's own file input
 * ("Choose File", "No file chosen") stays hidden behind it.
 */
export function FilePickButton({
  label,
  children,
  accept,
  multiple,
  disabled,
  onFiles,
  variant = 'outline',
  size = 'sm',
  className,
}: {
  label: string;
  children?: ReactNode;
  accept?: string;
  multiple?: boolean;
  disabled?: boolean;
  onFiles: (files: File[]) => void;
  variant?: ButtonProps['variant'];
  size?: ButtonProps['size'];
  className?: string;
}) {
  const input = useRef<HTMLInputElement>(null);
  return (
    <>
      <Button variant={variant} size={size} className={className} disabled={disabled} onClick={() => input.current?.click()}>
        {children ?? label}
      </Button>
      <input
        ref={input}
        type="file"
        className="hidden"
        tabIndex={-1}
        accept={accept}
        multiple={multiple}
        disabled={disabled}
        aria-label={label}
        onChange={(event) => {
          const files = [...(event.target.files ?? [])];
          event.target.value = '';
          if (files.length) onFiles(files);
        }}
      />
    </>
  );
}
