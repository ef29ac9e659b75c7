// The PC speaker in an AudioWorklet: the program's own band-limited synthesizer, compiled to wasm.
//
// The page posts changes as [frame, divisor] pairs on the context's frame
// timeline; they take effect at exactly that output sample. A change that
// arrives too late for its frame takes effect as soon as it can, and the
// processor counts it in `late`, which it reports back.
class MiranoxSpeaker extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const settings = options.processorOptions;
    const module = new WebAssembly.Module(settings.wasm);
    const imports = {};
    // The synthesizer calls nothing outside itself; anything the toolchain
    // imports regardless only ever runs on a fault.
    for (const entry of WebAssembly.Module.imports(module)) {
      imports[entry.module] = imports[entry.module] || {};
      imports[entry.module][entry.name] = () => { throw new Error("speaker: " + entry.name); };
    }
    this.synth = new WebAssembly.Instance(module, imports).exports;
    if (this.synth._initialize) this.synth._initialize();
    this.synth.mx_synth_start(sampleRate);
    this.startFrame = -1;
    this.pending = (settings.changes || []).slice();
    this.late = 0;
    this.port.onmessage = (event) => {
      for (const change of event.data) this.pending.push(change);
    };
  }

  process(inputs, outputs) {
    const frames = outputs[0][0].length;
    if (this.startFrame < 0) this.startFrame = currentFrame;
    if (this.pending.length) {
      const earliest = this.synth.mx_synth_earliest();
      for (const [frame, divisor] of this.pending) {
        const at = frame - this.startFrame;
        if (at < earliest) ++this.late;
        this.synth.mx_synth_schedule(at, divisor);
      }
      this.pending.length = 0;
      this.port.postMessage({late: this.late});
    }
    const pointer = this.synth.mx_synth_render(frames);
    const samples = new Float32Array(this.synth.memory.buffer, pointer, frames);
    for (const channel of outputs[0]) channel.set(samples);
    return true;
  }
}

registerProcessor("miranox-speaker", MiranoxSpeaker);
