// Widening the slot of a tiny disc (diameter 3.0 or less) in micro mode.
//
// QVEngine::smear_micro_pattern(i): when useMicro is 1 and slotDiameter[i] D <= 3,
// slot i becomes n x n (n = 2 * int(D + 2) + 1, the size pattern_size gives), every
// old slot value spread as a Gaussian spot of sigma = D * 0.11428571428571428 + 0.05
// centred where the value sat (the old slot centred in the new one); each nonzero
// plane is then scaled so that its peak equals the old plane's peak. Otherwise the
// slot is left alone. Returns 1 when done or not applicable; 0 with status 7
// ("Can not allocate micromapp in smear_micro_pattern()"), the old slot kept.
#pragma once

#include "engine/qv_engine.h"
