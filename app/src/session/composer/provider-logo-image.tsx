import { memo } from 'react';

import { providerLogoUrl } from './provider-logo';

/** A provider's 12 px logo when a logo service is configured; nothing otherwise. */
export const ProviderLogoImage = memo(function ProviderLogoImage({ providerId }: { providerId: string }) {
  const src = providerLogoUrl(providerId);
  if (!src) return null;
  return <img src={src} alt={`${providerId} logo`} width={12} height={12} className="size-3 shrink-0" />;
});
