import { Badge } from '@/ui/badge';
import { Button } from '@/ui/button';
import { Dialog, DialogContent, DialogDescription, DialogTitle } from '@/ui/dialog';
import { CategoryBadges } from './skill-cards';
import { parseSkillFrontmatter, scopeWord, type AnnotatedMarketSkill, type SkillScope } from './skill-model';

export interface EditorState {
  content: string;
  scope: SkillScope;
  name: string | null;
  /** The text as it was read from the skill (none for a new skill). */
  opened?: string | null;
}

const PLACEHOLDER = '---\nname: release-checklist\ndescription: Validate a release before shipping.';

export interface SkillEditorProps {
  state: EditorState;
  writable: boolean;
  saving: boolean;
  onChange: (content: string) => void;
  onSave: () => void;
  onClose: () => void;
}

export function SkillEditor({ state, writable, saving, onChange, onSave, onClose }: SkillEditorProps) {
  const title = parseSkillFrontmatter(state.content).name || state.name || '新建技能';
  return (
    <Dialog open onOpenChange={(open) => !open && !saving && onClose()}>
      <DialogContent className="flex max-h-[90vh] max-w-3xl flex-col gap-3" data-testid="skill-editor">
        <div className="flex items-center gap-2 pr-8">
          <DialogTitle className="text-base font-semibold">{title}</DialogTitle>
          <Badge variant="secondary">{scopeWord(state.scope)}</Badge>
        </div>
        {writable ? (
          <>
            <DialogDescription className="sr-only">SKILL.md</DialogDescription>
            <textarea
              aria-label="SKILL.md"
              spellCheck={false}
              value={state.content}
              placeholder={PLACEHOLDER}
              onChange={(e) => onChange(e.target.value)}
              className="min-h-[24rem] w-full flex-1 rounded-md border border-border bg-background p-3 font-mono text-xs"
            />
            <div className="flex justify-end">
              <Button disabled={saving} onClick={onSave}>
                {saving ? '保存中...' : '保存'}
              </Button>
            </div>
          </>
        ) : (
          <DialogDescription className="text-sm text-muted-foreground">当前工作区没有可写的作用域，无法编辑技能。</DialogDescription>
        )}
      </DialogContent>
    </Dialog>
  );
}

export function MarketDetail({ skill, content, onClose }: { skill: AnnotatedMarketSkill; content: string | null; onClose: () => void }) {
  return (
    <Dialog open onOpenChange={(open) => !open && onClose()}>
      <DialogContent className="flex max-h-[90vh] max-w-3xl flex-col gap-3" data-testid="skill-market-detail">
        <DialogTitle className="pr-8 text-base font-semibold">{skill.name || '技能详情'}</DialogTitle>
        <div className="flex flex-wrap gap-1">
          <CategoryBadges category={skill.category} market />
          {skill.latestVersion ? <Badge variant="outline">v{skill.latestVersion}</Badge> : null}
          <Badge variant="secondary">{skill.installCount ?? 0} 次安装</Badge>
        </div>
        <DialogDescription className="sr-only">SKILL.md</DialogDescription>
        <textarea readOnly aria-label="SKILL.md" value={content ?? ''} className="min-h-[20rem] w-full flex-1 rounded-md border border-border bg-muted/30 p-3 font-mono text-xs" />
      </DialogContent>
    </Dialog>
  );
}
