// Writes a loop's start and end through the edit model so that every step is a loop
// the wave can hold. The model keeps a loop's length when its start moves, and the
// engine refuses a loop that would reach past the end of the wave: moving the start
// right with the old length could be refused even when the new loop fits.
#pragma once

class CEditModel;

void WriteLoopParams(CEditModel* model, int start, int end, int frames);
