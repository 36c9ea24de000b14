/** The logo service's base URL, fixed when the interface is built; none means no logos are drawn. */
export const providerLogoBaseUrl: string = ((import.meta.env.VITE_TARNWELL_LOGO_URL as string | undefined) ?? '').trim();

/** The logo image of a provider, or null without a logo service or provider id. */
export function providerLogoUrl(providerId: string, base: string = providerLogoBaseUrl): string | null {
  const id = providerId.trim();
  const root = base.trim().replace(/\/+$/, '');
  if (!id || !root) return null;
  return `${root}/logos/${encodeURIComponent(id)}.svg`;
}
