// Stands in for Qt's web channel before the page loads: the page's label comes
// from ?label=, ?mock=1 asks for the simulated setup backend, answers come from
// the table below (a test may change window.__fake.answers, .failures and
// .pending), and every call and emitted event is kept in window.__fake.calls.
(() => {
  const params = new URLSearchParams(location.search);
  const answers = {
    get_settings: { appearance: { animations: params.get('anim') !== '0' } },
    get_setup_state: {
      consent: true,
      steps: { welcome: 'done', ollama: 'done', llm: 'done', stt: 'done', microphone: 'done', summon: 'done' },
    },
    take_launch_summon: false,
    get_notice: null,
    setup_mock_enabled: params.get('mock') === '1',
    'plugin:app|version': '0.1.1',
  };
  // Command → the rejection it answers with.
  const failures = {};
  // Left unanswered, so a take stays in processing while a test looks at it.
  const pending = new Set(['final_pass_run']);
  const answerCbs = [];
  const eventCbs = [];
  const fake = {
    answers,
    failures,
    pending,
    calls: [],
    emit(name, payload) {
      for (const cb of eventCbs) cb(name, JSON.stringify(payload ?? null));
    },
  };
  const bridge = {
    label: params.get('label') ?? 'mascot',
    invoke(id, command, payload) {
      const args = JSON.parse(payload).json ?? {};
      fake.calls.push({ command, args });
      // Events the page emits reach this page's own listeners, as the host's do.
      if (command === 'plugin:event|emit') setTimeout(() => fake.emit(args.event, args.payload), 0);
      if (pending.has(command)) return;
      const failed = command in failures;
      const value = failed ? failures[command] : command in answers ? answers[command] : null;
      setTimeout(() => answerCbs.forEach((cb) => cb(id, !failed, JSON.stringify(value))), 0);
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
