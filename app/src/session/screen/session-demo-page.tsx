export function SessionDemoPage() {
  return (
    <section className="flex h-full items-center justify-center p-8 text-sm text-muted-foreground" data-testid="session-demo">
      演示会话
    </section>
  );
}
