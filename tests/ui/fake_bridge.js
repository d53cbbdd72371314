// Stands in for Qt's web channel before the page loads: the page's label comes
// from ?label=, ?mock=1 asks for the simulated setup backend, answers come from
// the table below (tests change it through
// window.__fake.answers; {__reject: value} rejects), and every call and emitted
// event is kept in window.__fake.calls. Held commands wait for settle().
(() => {
  const params = new URLSearchParams(location.search);
  const answers = {
    get_settings: {
      summon: { mode: 'longpress-k', threshold_ms: 400, chord: 'CommandOrControl+Shift+K' },
      finalPass: { enabled: true, timeout_seconds: 20 },
      microphone: { device: null },
      llm: { model_id: null },
      appearance: { animations: params.get('anim') !== '0' },
    },
    get_setup_state: {
      consent: true,
      steps: { welcome: 'done', ollama: 'done', llm: 'done', stt: 'done', microphone: 'done', summon: 'done' },
    },
    take_launch_summon: false,
    get_notice: null,
    setup_mock_enabled: params.get('mock') === '1',
    get_vocabulary: [],
    audio_list_devices: [],
    llm_options_list: [],
    'plugin:autostart|is_enabled': false,
    'plugin:app|version': '0.1.1',
  };
  // Commands that answer with one of their arguments, as the native side stores it.
  const echoes = { set_settings: 'settings', set_vocabulary: 'words' };
  // Left unanswered, so a take stays in processing while a test looks at it.
  const held = new Set(['final_pass_run']);
  const waiting = [];
  const answerCbs = [];
  const eventCbs = [];
  const reply = (id, value) => {
    const rejected = value !== null && typeof value === 'object' && '__reject' in value;
    const sent = rejected ? value.__reject : value;
    setTimeout(() => answerCbs.forEach((cb) => cb(id, !rejected, JSON.stringify(sent ?? null))), 0);
  };
  const fake = {
    calls: [],
    answers,
    emit(name, payload) {
      for (const cb of eventCbs) cb(name, JSON.stringify(payload ?? null));
    },
    hold(command) {
      held.add(command);
    },
    /** Answers every held call of `command` with `value` and stops holding it. */
    settle(command, value) {
      held.delete(command);
      const answered = waiting.filter((w) => w.command === command);
      for (const w of answered) reply(w.id, value);
      waiting.splice(0, waiting.length, ...waiting.filter((w) => w.command !== command));
    },
  };
  const bridge = {
    label: params.get('label') ?? 'mascot',
    invoke(id, command, payload) {
      const args = JSON.parse(payload).json ?? {};
      fake.calls.push({ command, args });
      // Events the page emits reach this page's own listeners, as the host's do.
      if (command === 'plugin:event|emit') setTimeout(() => fake.emit(args.event, args.payload), 0);
      if (held.has(command)) return void waiting.push({ id, command });
      const value = command in answers ? answers[command] : command in echoes ? args[echoes[command]] : null;
      reply(id, value);
    },
    answer: { connect: (cb) => answerCbs.push(cb) },
    event: { connect: (cb) => eventCbs.push(cb) },
  };
  window.__fake = fake;
  window.qt = { webChannelTransport: {} };
  window.QWebChannel = function (_transport, cb) {
    setTimeout(() => cb({ objects: { kavo: bridge } }), 0);
  };
})();
