export function NotFoundView() {
  return (
    <div className="route-empty flex h-full flex-col items-center justify-center gap-1 p-8 text-center">
      <span className="route-empty__eyebrow text-xs uppercase tracking-wide text-muted-foreground">未找到</span>
      <span className="route-empty__title text-base font-medium">该视图不存在。</span>
    </div>
  );
}
