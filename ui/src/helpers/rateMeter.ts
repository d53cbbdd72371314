interface Sample {
  time: number;
  bytes: number;
}

/** Transfer rate over a sliding window of {time in ms, bytes so far} samples. */
export class RateMeter {
  private samples: Sample[] = [];

  constructor(private readonly windowMs = 4000) {}

  /** Adds a sample; answers bytes per second, or null while there is too little to tell. */
  add(time: number, bytes: number): number | null {
    this.samples.push({ time, bytes });
    this.samples = this.samples.filter((s) => time - s.time <= this.windowMs);
    const first = this.samples[0];
    const last = this.samples[this.samples.length - 1];
    if (this.samples.length < 2 || last.time - first.time < 250) return null;
    const rate = ((last.bytes - first.bytes) / (last.time - first.time)) * 1000;
    return rate < 0 ? null : rate;
  }

  reset(): void {
    this.samples = [];
  }
}
