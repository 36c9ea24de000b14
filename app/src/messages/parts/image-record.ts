export interface ImageRecord {
  src: string;
  alt: string;
  title: string;
}

/** The name an image goes by in labels: its title, else its alt text, else the fallback. */
export const imageLabel = (image: Pick<ImageRecord, 'alt' | 'title'>, fallback = '图片') => image.title.trim() || image.alt.trim() || fallback;
