// High / Low: one number shown, say whether the hidden one is lower or higher.
#pragma once

namespace casino {

void PlayHighLow();

}  // namespace casino
