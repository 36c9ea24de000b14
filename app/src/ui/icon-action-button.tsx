import type { LucideIcon } from 'lucide-react';

import { Button, type ButtonProps } from './button';
import { Tooltip } from './tooltip';

export interface IconActionButtonProps {
  label: string;
  icon: LucideIcon;
  onClick?: () => void;
  disabled?: boolean;
  tooltipLabel?: string;
  variant?: ButtonProps['variant'];
  size?: ButtonProps['size'];
  className?: string;
}

export function IconActionButton({ label, icon: Icon, onClick, disabled, tooltipLabel, variant = 'ghost', size = 'icon-sm', className }: IconActionButtonProps) {
  return (
    <Tooltip label={tooltipLabel ?? label}>
      <Button variant={variant} size={size} aria-label={label} disabled={disabled} onClick={onClick} className={className}>
        <Icon className="size-4" aria-hidden />
        <span className="sr-only">{label}</span>
      </Button>
    </Tooltip>
  );
}
