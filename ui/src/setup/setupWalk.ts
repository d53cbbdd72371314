// The small runner behind the wizard: loads its data, runs one step at a time,
// saves the state at every transition and follows the walk's rules.
import { failureText } from '../helpers/format';
import { DOWNLOAD_CANCELLED, type SetupApi } from './api';
import { runnerFor, type SetupProgress, type StepContext } from './runners';
import type { SetupState, SetupStepId } from './state';
import { currentStep, normalizeSetupState, withConsent, withStepStatus } from './state';
import { initialWizard, nextRun, tierOf, type WizardModel } from './walk';

const ignore = () => undefined;

export class SetupWalk {
  private model: WizardModel = initialWizard();
  private readonly listeners = new Set<(m: WizardModel) => void>();
  private closed = false;
  /** The step run under way; a Cancel marks it, so Try again starts unmarked. */
  private run: { cancelled: boolean } | null = null;

  constructor(
    private readonly api: SetupApi,
    private readonly now: () => number = Date.now,
  ) {}

  current(): WizardModel {
    return this.model;
  }

  subscribe(listener: (m: WizardModel) => void): () => void {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  }

  /** The wizard is gone: late answers change nothing any more. */
  close(): void {
    this.closed = true;
    this.listeners.clear();
  }

  async load(): Promise<void> {
    const { api } = this;
    try {
      const [stored, hardware, selection, models, version] = await Promise.all([
        api.getState(),
        api.hardware(),
        api.selection(),
        api.listModels(),
        api.appVersion(),
      ]);
      const state = normalizeSetupState(stored);
      this.set({ state, loaded: { hardware, selection, models, version }, consentBox: state.consent });
    } catch (e) {
      this.set({ loadError: failureText(e) });
    }
  }

  setConsentBox(checked: boolean): void {
    this.set({ consentBox: checked });
  }

  setAutostartBox(checked: boolean): void {
    this.set({ autostartBox: checked });
  }

  consent(): void {
    if (this.model.state && this.model.consentBox) this.persist(withConsent(this.model.state));
  }

  async runStep(step: SetupStepId, detectOnly: boolean): Promise<void> {
    const { state, loaded, running } = this.model;
    const tier = tierOf(this.model);
    const runner = runnerFor(step);
    if (!state || !loaded || !tier || running !== null || !runner) return;
    const checked = detectOnly ? [...this.model.checked, step] : this.model.checked;
    const run = { cancelled: false };
    this.run = run;
    this.set({ running: step, error: null, progress: null, checked });
    const ctx: StepContext = {
      api: this.api,
      tier,
      hardware: loaded.hardware,
      repair: state.repair,
      report: (progress: SetupProgress | null) => this.model.running === step && this.set({ progress }),
      now: this.now,
      stopIfCancelled: () => {
        if (run.cancelled) throw new Error(DOWNLOAD_CANCELLED);
      },
    };
    try {
      if (detectOnly) {
        if (await runner.detect(ctx).catch(() => false)) this.persistStep(step, 'done');
      } else {
        this.persistStep(step, 'running');
        if (!(await runner.detect(ctx))) {
          ctx.stopIfCancelled();
          await runner.run(ctx);
        }
        // A Cancel the host could no longer act on still ends the step as the user asked.
        ctx.stopIfCancelled();
        this.persistStep(step, 'done');
      }
    } catch (e) {
      this.persistStep(step, 'error');
      this.set({ error: { step, message: failureText(e) } });
    } finally {
      this.run = null;
      this.set({ running: null, progress: null });
    }
  }

  tryAgain(): void {
    const shown = this.model.error;
    if (shown && shown.step !== 'welcome') void this.runStep(shown.step, false);
  }

  /**
   * Ends the running download step with the cancellation sentence: the host stops the
   * pull or download it runs, and a Cancel that comes while the step still checks, before
   * either was sent, is kept for this run, so nothing starts after it.
   */
  cancel(): void {
    const tier = tierOf(this.model);
    if (!tier || (this.model.running !== 'llm' && this.model.running !== 'stt')) return;
    if (this.run) this.run.cancelled = true;
    if (this.model.running === 'llm') void this.api.ollamaCancelPull(tier.llm_tag).catch(ignore);
    if (this.model.running === 'stt') {
      void this.api
        .cancelDownload(tier.stt_stream_model_id)
        .catch(ignore)
        .then(() => this.api.cancelDownload(tier.stt_final_model_id))
        .catch(ignore);
    }
  }

  async skipWithChord(): Promise<void> {
    try {
      await this.api.useChordFallback();
    } catch (e) {
      this.set({ error: { step: 'summon', message: failureText(e) } });
      return;
    }
    this.set({ error: null });
    this.persistStep('summon', 'done');
  }

  /** Start using: the login box's choice, the host's end of setup, then the resident listener. */
  async finish(onFinished: () => void): Promise<void> {
    if (this.model.finishing) return;
    this.set({ finishing: true });
    await this.api.setAutostart(this.model.autostartBox).catch(ignore);
    if (this.closed) return;
    onFinished();
    void this.api.registerListener().catch(ignore);
  }

  private persistStep(step: SetupStepId, status: 'running' | 'done' | 'error'): void {
    if (this.model.state) this.persist(withStepStatus(this.model.state, step, status));
  }

  /**
   * Adopts the state at once; a failed save is ignored and the walk goes on from memory.
   * The save is sent first, since adopting the state can start the next step, whose own
   * saves must reach the file after this one.
   */
  private persist(state: SetupState): void {
    void this.api.saveState(state).catch(ignore);
    this.set({ state });
  }

  private set(patch: Partial<WizardModel>): void {
    if (this.closed) return;
    const before = this.model;
    this.model = { ...before, ...patch };
    for (const listener of [...this.listeners]) listener(this.model);
    if (before.state !== this.model.state) this.fetchDescriptionWhenDone();
    const next = nextRun(this.model);
    if (next) void this.runStep(next.step, next.detectOnly);
  }

  private fetchDescriptionWhenDone(): void {
    const { state } = this.model;
    if (!state || currentStep(state) !== 'done') return;
    this.api.summonDescription().then((summonDescription) => this.set({ summonDescription }), ignore);
  }
}
