// SPDX-License-Identifier: GPL-2.0-or-later
#include "bgx/tone_render.h"

#include <algorithm>

// Turns a melody file into samples in three steps: startRender opens the stream and sets the
// timeline to zero, renderMelody is called again and again to fill blocks, and finishRender closes
// the stream. Each sounding note becomes an on change and an off change in a small ring, and
// renderMelody hands a change to the synthesizer once its position has reached the change's
// sample. The state between calls lives in ToneRender, so a note may begin in one block and end in
// a later one.
bool startRender(ToneRender& render, const std::string& path, const BgxSettings& settings,
                 uint16_t tempo, int rate, std::string& reason) {
    if (!openMelody(render.stream, path, settings, reason))
        return false;
    startToneSynth(render.synth, rate);
    render.tempo = tempo;
    render.soundTime = settings.soundTime;
    render.rate = rate;
    render.nextNoteMs = 0;
    render.notesRead = 0;
    render.notesDone = false;
    render.endSample = 0;
    render.waitingFirst = render.waitingCount = 0;
    render.startsWritten = 0;
    return true;
}

namespace {

// Nothing here checks for a full ring: readChanges adds a pair only when the ring is empty, and a
// pair is exactly its size.
void wait(ToneRender& render, uint64_t sample, bool on, uint16_t frequency) {
    render.waiting[(render.waitingFirst + render.waitingCount) % render.waiting.size()] = {
        sample, on, frequency};
    ++render.waitingCount;
}

// Reads notes until one gives tone changes, or the melody ends.
void readChanges(ToneRender& render) {
    BufferNote note;
    while (render.waitingCount == 0 && !render.notesDone) {
        if (!nextNote(render.stream, note)) {
            render.notesDone = true;
            // The end is where a further note would start, so a closing rest or the gap after the
            // last tone is still rendered.
            render.endSample = sampleAtMs(render.nextNoteMs, render.rate);
            return;
        }
        const NoteTiming timing = timeNote(note, render.tempo);
        const int64_t start = render.nextNoteMs;
        ++render.notesRead;
        render.starts[render.startsWritten++ % render.starts.size()] = {
            sampleAtMs(start, render.rate), render.notesRead};
        // The sum is kept in milliseconds and each sample place is worked out from it afresh, so
        // rounding to samples does not pile up over a long melody.
        render.nextNoteMs += noteSpan(timing, render.soundTime);
        if (!timing.sounds)
            continue;
        wait(render, sampleAtMs(start, render.rate), true, timing.frequency);
        wait(render, sampleAtMs(start + timing.duration, render.rate), false, 0);
    }
}

}  // namespace

std::size_t renderMelody(ToneRender& render, std::span<int16_t> out) {
    std::size_t filled = 0;
    while (filled < out.size()) {
        readChanges(render);
        // Rendered only up to the next change's sample, so each change is given to the generator
        // before its edge sounds.
        const uint64_t limit =
            render.waitingCount > 0 ? render.waiting[render.waitingFirst].sample : render.endSample;
        if (render.synth.position < limit) {
            const auto n = static_cast<std::size_t>(
                std::min<uint64_t>(limit - render.synth.position, out.size() - filled));
            renderTone(render.synth, out.subspan(filled, n));
            filled += n;
            continue;
        }
        // Nothing waits only when the notes are done, and the position has then reached endSample,
        // so this is the end of the melody.
        if (render.waitingCount == 0)
            break;
        scheduleToneChange(render.synth, render.waiting[render.waitingFirst]);
        render.waitingFirst = (render.waitingFirst + 1) % render.waiting.size();
        --render.waitingCount;
    }
    return filled;
}

void finishRender(ToneRender& render) {
    closeMelody(render.stream);
}
