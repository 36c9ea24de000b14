// The WeChat sign-in QR code as an image source: an image the server sent
// (a data URL or bare base64 of a PNG, JPEG, GIF or WebP) is shown as it is;
// any other text is what the phone must scan, drawn here as a QR code.
import QRCode from 'qrcode';

const SIGNATURES: readonly [string, string][] = [
  ['iVBOR', 'image/png'],
  ['/9j/', 'image/jpeg'],
  ['R0lG', 'image/gif'],
  ['UklGR', 'image/webp'],
];

export async function toQrImageSource(source: string | null | undefined): Promise<string | null> {
  const text = (source ?? '').trim();
  if (!text) return null;
  if (text.startsWith('data:image/')) return text;
  const compact = text.replace(/\s+/g, '');
  if (/^[A-Za-z0-9+/]+={0,2}$/.test(compact)) {
    const match = SIGNATURES.find(([prefix]) => compact.startsWith(prefix));
    if (match) return `data:${match[1]};base64,${compact}`;
  }
  return QRCode.toDataURL(text, { errorCorrectionLevel: 'M', margin: 1, scale: 8 });
}
