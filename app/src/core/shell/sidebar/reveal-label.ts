import { isMacPlatform, isWindowsPlatform } from '@/lib/platform-detect';

/** The menu label for showing a workspace folder in the system's file manager. */
export function revealInFileManagerLabel(): string {
  if (isWindowsPlatform()) return '在资源管理器中显示';
  if (isMacPlatform()) return '在 Finder 中显示';
  return '在文件管理器中显示';
}
