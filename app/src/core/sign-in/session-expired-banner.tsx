export function SessionExpiredBanner({ onDismiss }: { onDismiss: () => void }) {
  return (
    <div
      role="alert"
      style={{
        position: 'relative',
        zIndex: 9999,
        display: 'flex',
        alignItems: 'center',
        justifyContent: 'center',
        gap: 12,
        padding: '8px 16px',
        background: 'var(--tn-color-banner-warning-bg)',
        borderBottom: '1px solid var(--tn-color-banner-warning-border)',
        color: 'var(--tn-color-banner-warning-text)',
        fontSize: 13,
        lineHeight: 1.4,
        flexShrink: 0,
      }}
    >
      <span>登录已过期，请重新登录后继续操作。</span>
      <button
        type="button"
        onClick={onDismiss}
        style={{
          padding: '3px 12px',
          borderRadius: 6,
          border: '1px solid var(--tn-color-banner-warning-border)',
          background: 'transparent',
          color: 'var(--tn-color-banner-warning-text)',
          fontSize: 12,
          fontWeight: 500,
          whiteSpace: 'nowrap',
          cursor: 'pointer',
        }}
      >
        知道了
      </button>
    </div>
  );
}
