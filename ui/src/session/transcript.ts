// The session's text: numbered segments in speech order plus the recognizer's live partial.
import { isBlank } from '../helpers/text';

export interface TranscriptSegment {
  id: number;
  text: string;
}

export interface TranscriptSnapshot {
  segments: TranscriptSegment[];
  partial: string;
}

export class Transcript {
  segments: TranscriptSegment[] = [];
  partial = '';
  /** Added to the recognizer's final ids so ids stay unique across recordings. */
  idOffset = 0;
  /** Leading segments whose audio the native recording no longer holds. */
  audioBase = 0;

  nextId(): number {
    return this.segments.reduce((max, s) => Math.max(max, s.id + 1), 0);
  }

  beginRecording(): void {
    this.idOffset = this.nextId();
    this.partial = '';
  }

  applyPartial(text: string): void {
    this.partial = text;
  }

  applyFinal(id: number, text: string): void {
    this.partial = '';
    const key = id + this.idOffset;
    const at = this.segments.findIndex((s) => s.id === key);
    if (at >= 0) this.segments[at] = { id: key, text };
    else this.segments.push({ id: key, text });
  }

  /** Puts the final pass's text in place of the segments whose audio it re-transcribed. */
  replaceRecordedAudio(text: string): void {
    const n = this.nextId();
    this.segments = this.segments.slice(0, this.audioBase);
    this.partial = '';
    if (!isBlank(text)) this.segments.push({ id: Math.max(n, this.audioBase), text });
  }

  setText(text: string): boolean {
    const t = text.trim();
    if (t === this.text()) return false;
    const n = this.nextId();
    this.segments = t === '' ? [] : [{ id: n, text: t }];
    this.partial = '';
    return true;
  }

  replaceWord(segmentId: number, wordIndex: number, text: string): boolean {
    const t = text.trim();
    const segment = this.segments.find((s) => s.id === segmentId);
    if (!segment || t === '') return false;
    const words = segment.text.split(/\s+/).filter((w) => w !== '');
    if (!Number.isInteger(wordIndex) || wordIndex < 0 || wordIndex >= words.length) return false;
    if (words[wordIndex] === t) return false;
    words[wordIndex] = t;
    segment.text = words.join(' ');
    return true;
  }

  markAudioFreed(count?: number): void {
    this.audioBase = count === undefined ? this.segments.length : Math.min(count, this.segments.length);
  }

  segmentCount(): number {
    return this.segments.length;
  }

  clear(): void {
    this.segments = [];
    this.partial = '';
    this.idOffset = 0;
    this.audioBase = 0;
  }

  hasContent(): boolean {
    return this.segments.some((s) => !isBlank(s.text)) || !isBlank(this.partial);
  }

  text(): string {
    return [...this.segments.map((s) => s.text), this.partial]
      .map((t) => t.trim())
      .filter((t) => t !== '')
      .join(' ');
  }

  snapshot(): TranscriptSnapshot {
    return { segments: this.segments.map((s) => ({ ...s })), partial: this.partial };
  }
}
