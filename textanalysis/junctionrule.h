// The junction rule between two neighbouring accent phrases and the weight
// of the junction code it gives.
#pragma once

#include <cstdint>

namespace dic {

// The junction byte from the earlier phrase's features B (`p`, four bytes),
// the later phrase's features A (`q`; a first byte of 2 becomes 0xE4 in
// place), the earlier phrase's last ending number and the flag (1 when the
// phrase after the pair does not run on). 0: no junction.
int junctionRule(const uint8_t p[4], uint8_t q[4], int lastEnding, int flag);

// The weight 0..10 of a junction code (its low five bits).
int junctionWeight(int junction);

}  // namespace dic
