// Number Guess: up to eight guesses at a hidden number, each answered too high or too low.
#pragma once

namespace casino {

void PlayNumberGuess();

}  // namespace casino
