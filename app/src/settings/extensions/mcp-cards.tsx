import { Globe, Package, Terminal } from 'lucide-react';
import { memo } from 'react';

import type { McpServerEntry } from '@/clients/prompts/mcp';
import { Badge } from '@/ui/badge';
import { Button } from '@/ui/button';
import { formatCommand } from './mcp-form';
import { oauthLabel, presetOauthLabel, sourceLabel, statusLabel, TYPE_LABEL, type PresetPlace } from './mcp-list';
import { mcpPresetSlug, presetNeedsValues, type McpPreset } from './mcp-presets';
import { SettingsItemCard } from '../frame/settings-cards';

export interface EntryCardProps {
  entry: McpServerEntry;
  scope: 'workspace' | 'global';
  status: string | undefined;
  shadowed: boolean;
  busy: string | null;
  onOpen: (entry: McpServerEntry) => void;
  onConnect: (name: string) => void;
  onDisconnect: (name: string) => void;
  onLogout: (name: string) => void;
  onRemove: (name: string) => void;
}

export const McpEntryCard = memo(function McpEntryCard({ entry, scope, status, shadowed, busy, onOpen, onConnect, onDisconnect, onLogout, onRemove }: EntryCardProps) {
  const { name, config } = entry;
  const remote = config.type === 'remote';
  const description = remote ? config.url || '未配置远程地址。' : (config.command ? formatCommand(config.command) : '') || '未配置本地命令。';
  const locked = busy !== null || entry.disabledByTools === true;
  const status_ = shadowed ? '已被工作区覆盖' : statusLabel(status);
  const oauth = oauthLabel(entry);
  const connected = status === 'connected';
  const pressed = (key: string) => (busy === key ? 'ring-2 ring-primary' : undefined);
  return (
    <SettingsItemCard
      testId="mcp-entry-card"
      icon={remote ? <Globe className="size-4" /> : <Terminal className="size-4" />}
      title={name}
      description={description}
      onOpen={() => onOpen(entry)}
      badges={
        <>
          <Badge variant="secondary">{TYPE_LABEL[config.type]}</Badge>
          <Badge variant="outline">{sourceLabel(entry.source)}</Badge>
          {entry.file ? <Badge variant="outline" className="font-mono" data-testid="mcp-entry-file">{entry.file}</Badge> : null}
          {status_ ? <Badge variant={connected && !shadowed ? 'default' : 'secondary'} data-status={shadowed ? 'shadowed' : status}>{status_}</Badge> : null}
          {entry.disabledByTools ? <Badge variant="destructive">工具规则禁用</Badge> : null}
          {oauth ? <Badge variant="outline">{oauth}</Badge> : null}
        </>
      }
      footer={
        <>
          {scope === 'workspace' || !shadowed ? (
            connected ? (
              <Button size="sm" variant="outline" className={pressed(`disconnect:${name}`)} disabled={locked} onClick={() => onDisconnect(name)}>
                断开 {name}
              </Button>
            ) : (
              <Button size="sm" variant="outline" className={pressed(`connect:${name}`)} disabled={locked} onClick={() => onConnect(name)}>
                连接 {name}
              </Button>
            )
          ) : null}
          {scope === 'workspace' ? (
            <>
              <Button size="sm" variant="ghost" disabled={busy !== null} onClick={() => onOpen(entry)}>
                编辑 {name}
              </Button>
              {remote ? (
                <Button size="sm" variant="ghost" className={pressed(`logout:${name}`)} disabled={busy !== null} onClick={() => onLogout(name)}>
                  清除 {name} 认证
                </Button>
              ) : null}
              <Button size="sm" variant="ghost" className={pressed(`remove:${name}`)} disabled={busy !== null} onClick={() => onRemove(name)}>
                移除 {name}
              </Button>
            </>
          ) : (
            <Button size="sm" variant="ghost" disabled={busy !== null} onClick={() => onOpen(entry)}>
              载入 {name} 为工作区覆盖
            </Button>
          )}
        </>
      }
    />
  );
});

export interface PresetCardProps {
  preset: McpPreset;
  place: PresetPlace;
  busy: string | null;
  onOpen: (preset: McpPreset) => void;
  onAdd: (preset: McpPreset) => void;
  onRemove: (name: string) => void;
}

export const McpPresetCard = memo(function McpPresetCard({ preset, place, busy, onOpen, onAdd, onRemove }: PresetCardProps) {
  const key = mcpPresetSlug(preset);
  const needs = presetNeedsValues(preset);
  const oauth = presetOauthLabel(preset);
  return (
    <SettingsItemCard
      testId="mcp-preset-card"
      icon={<Package className="size-4" />}
      title={preset.name}
      description={preset.description || '没有可用描述。'}
      onOpen={() => onOpen(preset)}
      topBadge={place ? <Badge variant="secondary">{place === 'workspace' ? '已在工作区添加' : '已在全局添加'}</Badge> : null}
      badges={
        <>
          <Badge variant="secondary">{TYPE_LABEL[preset.type ?? 'remote']}</Badge>
          {preset.category ? <Badge variant="outline">{preset.category}</Badge> : null}
          {needs ? <Badge variant="outline">需配置</Badge> : null}
          {oauth ? <Badge variant="outline">{oauth}</Badge> : null}
        </>
      }
      footer={
        place === 'workspace' ? (
          <Button size="sm" variant="outline" disabled={busy !== null} onClick={() => onRemove(key)}>
            卸载 {preset.name}
          </Button>
        ) : (
          <Button size="sm" variant="outline" className={busy === `preset:${key}` ? 'ring-2 ring-primary' : undefined} disabled={busy !== null} onClick={() => onAdd(preset)}>
            {needs ? `配置 ${preset.name}` : `添加 ${preset.name}`}
          </Button>
        )
      }
    />
  );
});
