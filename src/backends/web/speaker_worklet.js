// The PC speaker's samples: the program's own band-limited synthesizer (wasm), in an AudioWorklet or on the page.
//
// The page posts changes as [frame, divisor] pairs on the context's frame
// timeline; they take effect at exactly that output sample. A change that
// arrives too late for its frame takes effect as soon as it can, and is
// counted in `late`. The same file runs as the worklet's module and, where
// the browser has no AudioWorklet, is evaluated by the page for MiranoxSynth.
class MiranoxSynth {
  constructor(wasm, rate, changes) {
    const module = new WebAssembly.Module(wasm);
    const imports = {};
    // The synthesizer calls nothing outside itself; anything the toolchain
    // imports regardless only ever runs on a fault.
    for (const entry of WebAssembly.Module.imports(module)) {
      imports[entry.module] = imports[entry.module] || {};
      imports[entry.module][entry.name] = () => { throw new Error("speaker: " + entry.name); };
    }
    this.synth = new WebAssembly.Instance(module, imports).exports;
    if (this.synth._initialize) this.synth._initialize();
    this.synth.mx_synth_start(rate);
    this.startFrame = -1;  // the context frame of the synthesizer's first sample
    this.rendered = 0;     // samples rendered so far
    this.pending = (changes || []).slice();
    this.late = 0;
  }

  add(changes) {
    for (const change of changes) this.pending.push(change);
  }

  // The samples from context frame `frame` on; a gap since the last block
  // (a block the browser never asked for) is rendered and dropped, so that
  // changes keep their frames.
  render(frame, frames) {
    if (this.startFrame < 0) this.startFrame = frame;
    const skipped = frame - this.startFrame - this.rendered;
    if (skipped > 0) {
      for (let left = skipped; left > 0; left -= 4096) this.synth.mx_synth_render(Math.min(left, 4096));
      this.rendered += skipped;
    }
    const changed = this.pending.length > 0;
    if (changed) {
      const earliest = this.synth.mx_synth_earliest();
      for (const [at, divisor] of this.pending) {
        const sample = at - this.startFrame;
        if (sample < earliest) ++this.late;
        this.synth.mx_synth_schedule(sample, divisor);
      }
      this.pending.length = 0;
    }
    const pointer = this.synth.mx_synth_render(frames);
    this.rendered += frames;
    return {samples: new Float32Array(this.synth.memory.buffer, pointer, frames), changed: changed};
  }
}

if (typeof registerProcessor === "function") {
  class MiranoxSpeaker extends AudioWorkletProcessor {
    constructor(options) {
      super();
      const settings = options.processorOptions;
      this.speaker = new MiranoxSynth(settings.wasm, sampleRate, settings.changes);
      this.port.onmessage = (event) => this.speaker.add(event.data);
    }

    process(inputs, outputs) {
      const block = this.speaker.render(currentFrame, outputs[0][0].length);
      for (const channel of outputs[0]) channel.set(block.samples);
      if (block.changed) this.port.postMessage({late: this.speaker.late});
      return true;
    }
  }
  registerProcessor("miranox-speaker", MiranoxSpeaker);
}
