import { Component, type ErrorInfo, type ReactNode } from 'react';

interface State {
  error: unknown;
  failed: boolean;
}

function describe(error: unknown): string {
  if (error instanceof Error) return error.stack || error.message || String(error);
  return String(error);
}

/**
 * Replaces the page with a recovery screen when drawing fails. The screen is styled inline so it
 * still reads when the style sheet is what broke.
 */
export class ErrorBoundary extends Component<{ children: ReactNode }, State> {
  override state: State = { error: null, failed: false };

  static getDerivedStateFromError(error: unknown): State {
    return { error, failed: true };
  }

  override componentDidCatch(error: unknown, info: ErrorInfo) {
    console.error('DiroZadorira UI Render Error:', error, info.componentStack);
  }

  override render() {
    if (!this.state.failed) return this.props.children;
    return (
      <div
        style={{
          minHeight: '100vh',
          background: '#0a0f1d',
          color: '#fff',
          display: 'flex',
          flexDirection: 'column',
          alignItems: 'center',
          justifyContent: 'center',
          textAlign: 'center',
          fontFamily: 'system-ui, -apple-system, "Segoe UI", Roboto, sans-serif',
          padding: '2rem',
        }}
      >
        <div
          style={{
            maxWidth: 560,
            width: '100%',
            background: '#111827',
            border: '1px solid #1f2937',
            borderRadius: '1.25rem',
            boxShadow: '0 25px 50px -12px rgba(0,0,0,0.6)',
            padding: '2rem',
          }}
        >
          <h1 style={{ fontSize: '1.25rem', fontWeight: 800, color: '#38bdf8', margin: 0 }}>DiroZadorira Recovery</h1>
          <p style={{ fontSize: '0.875rem', color: '#9ca3af', margin: '0.75rem 0' }}>A rendering exception was intercepted:</p>
          <pre
            style={{
              fontFamily: 'ui-monospace, monospace',
              textAlign: 'left',
              maxHeight: 160,
              overflow: 'auto',
              background: '#030712',
              color: '#f87171',
              padding: '0.75rem',
              borderRadius: '0.5rem',
              fontSize: '0.75rem',
              whiteSpace: 'pre-wrap',
              wordBreak: 'break-word',
            }}
          >
            {describe(this.state.error)}
          </pre>
          <button
            type="button"
            onClick={() => window.location.reload()}
            style={{
              marginTop: '1rem',
              background: '#0284c7',
              color: '#fff',
              fontWeight: 700,
              border: 'none',
              borderRadius: 9999,
              padding: '0.6rem 1.5rem',
              cursor: 'pointer',
            }}
          >
            Reload Application
          </button>
        </div>
      </div>
    );
  }
}
