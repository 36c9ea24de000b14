import { ChevronDown, ChevronUp, Search, X } from 'lucide-react';
import { useEffect, useRef, type KeyboardEvent } from 'react';

import { Badge } from '@/ui/badge';
import { Button } from '@/ui/button';
import { IconActionButton } from '@/ui/icon-action-button';
import { searchCounterText } from './session-view';

export interface SessionSearchBarProps {
  query: string;
  matchIndex: number;
  matchCount: number;
  focusToken: number;
  onQueryChange(query: string): void;
  onStep(direction: 1 | -1): void;
  onClose(): void;
}

export function SessionSearchBar({ query, matchIndex, matchCount, focusToken, onQueryChange, onStep, onClose }: SessionSearchBarProps) {
  const input = useRef<HTMLInputElement>(null);

  useEffect(() => {
    const frame = requestAnimationFrame(() => {
      input.current?.focus();
      input.current?.select();
    });
    return () => cancelAnimationFrame(frame);
  }, [focusToken]);

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    // Enter that confirms an input-method composition is not a step.
    if (event.nativeEvent.isComposing) return;
    if (event.key === 'Enter') {
      event.preventDefault();
      onStep(event.shiftKey ? -1 : 1);
    } else if (event.key === 'Escape') {
      event.preventDefault();
      onClose();
    }
  };

  const noMatches = matchCount === 0;
  return (
    <div className="flex items-center gap-2 border-b border-border px-4 py-2" data-testid="session-search-bar">
      <Search className="size-4 shrink-0 text-muted-foreground" aria-hidden />
      <input
        ref={input}
        type="search"
        aria-label="搜索当前会话"
        placeholder="在当前会话中搜索"
        value={query}
        onChange={(event) => onQueryChange(event.target.value)}
        onKeyDown={onKeyDown}
        className="h-8 min-w-0 flex-1 rounded-md border border-border bg-background px-2 text-sm outline-none focus-visible:ring-2 focus-visible:ring-ring"
      />
      <Badge variant="secondary" className="shrink-0 tabular-nums" data-testid="session-search-counter">
        {searchCounterText(query, matchIndex, matchCount)}
      </Badge>
      <Button variant="ghost" size="sm" onClick={() => onStep(-1)} disabled={noMatches}>
        <ChevronUp className="size-4" aria-hidden />
        上一个
      </Button>
      <Button variant="ghost" size="sm" onClick={() => onStep(1)} disabled={noMatches}>
        <ChevronDown className="size-4" aria-hidden />
        下一个
      </Button>
      <IconActionButton label="关闭会话搜索" icon={X} onClick={onClose} />
    </div>
  );
}
