// JSON schemas passed to the model server as the answer format. Key order matters: the
// objects are sent as written.

export const cleanupSchema = {
  type: 'object',
  properties: {
    clean_text: { type: 'string', description: 'The cleaned message, nothing added.' },
  },
  required: ['clean_text'],
  additionalProperties: false,
} as const;

export const itemSchema = {
  type: 'object',
  properties: {
    evidence: {
      type: 'string',
      description: 'An exact quote from the cleaned request that supports this item.',
    },
    text: {
      type: 'string',
      description: 'A short note in plain words (under 10 words), not a copy of the sentence.',
    },
    repeats_task: {
      type: 'boolean',
      description: 'true when the task sentence already says this, even in other words.',
    },
    turned_down: {
      type: 'boolean',
      description: 'true when the person turned this option down or replaced it.',
    },
  },
  required: ['evidence', 'text', 'repeats_task', 'turned_down'],
  additionalProperties: false,
} as const;

export const TASK_TYPES = [
  'coding',
  'debugging',
  'writing',
  'editing',
  'explanation',
  'analysis',
  'planning',
  'math',
  'data',
  'question',
  'other',
] as const;

export const analysisSchema = {
  type: 'object',
  properties: {
    task_type: { type: 'string', enum: TASK_TYPES },
    task: { type: 'string', description: 'One short imperative sentence: what the person wants done.' },
    role: {
      anyOf: [
        {
          type: 'object',
          properties: { value: { type: 'string' }, evidence: { type: 'string' } },
          required: ['value', 'evidence'],
          additionalProperties: false,
        },
        { type: 'null' },
      ],
    },
    context: { type: 'array', items: itemSchema },
    constraints: { type: 'array', items: itemSchema },
    output_format: { anyOf: [itemSchema, { type: 'null' }] },
    missing_info: { type: 'array', items: { type: 'string' }, maxItems: 3 },
  },
  required: ['task_type', 'task', 'role', 'context', 'constraints', 'output_format', 'missing_info'],
  additionalProperties: false,
} as const;

export type AnswerSchema = object | 'json';
