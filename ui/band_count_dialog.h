// The host's configure action: the modal band-count dialog.
#pragma once

struct DspModule;

void __cdecl configure(DspModule* module);
