// User blocks of every shape beside the same programs in Lua 5.4: a command
// block that calls itself with a local variable and list updates (Hanoi), a
// four-input value block called from a loop, three nested blocks that give
// texts, two blocks that call each other, a list handed in and a list handed
// back, a recursion from a loop (Euclid), a command block called from a loop,
// a body with its own loop over local variables, a text tree built by
// recursion, a text reversed into a local variable; and eleven programs kept
// apart while the calls were tuned (merge sort, a memo in a list, a letter
// shift, the digits of n, runs of letters counted into a text, a bubble
// sort through a swapping block, a prime test, the digits of a text added
// by recursion, the digits of n reversed in a loop, a divisor by
// subtraction in a loop, a loop inside a loop), to see that what was gained
// holds for shapes nobody looked at; and six more kept apart from the start
// (a bank account whose command block changes several globals, a letter
// grade from a chain of if/else, the vowels of a text counted letter by
// letter, running totals put into a list by item replacement, a power by
// repeated multiplication with a remainder, a number written in binary by
// recursion); and two with text tests in body loops, kept apart while
// text predicates were compiled (the words of a text counted by its spaces,
// a text compared with its mirror letter by letter); and the whole game tree
// of tic-tac-toe searched by one call of a value block that calls itself
// with locals (549,946 positions in one step of the script, which the 3 s
// watchdog must not stop). The scripts and their twins live in
// bench/userblock_suite/ (NAME.sb, NAME.lua).
//
// How each program is measured and compared is told in lua_suite.h.
//
//   ./build-bench/bench/userblock_suite_bench            (all, 5 rounds)
//   ./build-bench/bench/userblock_suite_bench --benchmark_filter='hanoi|poly'
#include "lua_suite.h"

namespace {

// Kept apart: not looked at while the calls were tuned (the letter shift, the
// prime test and the vowels were, once measured apart).
const zt_bench::suite_program PROGRAMS[] = {
    {"hanoi", "Hanoi 15: command block, local variable, list updates", false},
    {"poly", "four-input value block from a loop (200,000 calls)", false},
    {"labels", "three nested blocks giving texts (40,000)", false},
    {"pingpong", "two value blocks calling each other", false},
    {"listsum", "a list handed in, summed over locals in the body", false},
    {"neighbours", "a list handed back (60,000 calls)", false},
    {"gcd", "Euclid by recursion from a loop (30,000 pairs)", false},
    {"tally", "command block from a loop: a global and a list", false},
    {"steps", "a body with its own loop over locals (Collatz)", false},
    {"tree", "a text tree built by recursion (12 levels, 6 times)", false},
    {"mirror", "a text reversed into a local variable (4,000)", false},
    {"mergesort", "merge sort of 3,000 through a command block", true},
    {"memo", "Fibonacci remembered in a list, 1,500 times", true},
    {"caesar", "a letter shift for each of 6,000 letters", false},
    {"digits", "digit sums by recursion (60,000)", true},
    {"runs", "runs of letters joined into a local text (3,000)", true},
    {"bubble", "bubble sort of 300 through a swapping command block", true},
    {"primes", "a prime test over locals, called 20,000 times", false},
    {"digitsum", "digits of a text added by recursion, text and number", true},
    {"bank", "a bank account: five globals changed by a command block", true},
    {"grades", "a letter grade through a chain of if/else (40,000)", true},
    {"vowels", "vowels of 3,000 texts counted letter by letter", false},
    {"prefix", "running totals put into a list by item replacement (800)", true},
    {"powmod", "a power by repeated multiplication, remainder (9,000)", true},
    {"binary", "a number in binary by recursion and joins (5,000)", true},
    {"reverse", "the digits of n reversed in a loop over locals (30,000)", true},
    {"subgcd", "a divisor by subtraction in a loop over locals (20,000)", true},
    {"pairs", "a loop inside a loop over locals in a body (n up to 120)", true},
    {"words", "words of 3,000 texts counted by their spaces", true},
    {"palindrome", "letters unlike their mirror letters in 3,000 texts", true},
    {"gametree", "the whole tic-tac-toe game tree as one call (549,946)", true},
};

}  // namespace

int main(int argc, char** argv) {
    zt_bench::lua_suite suite("BM_UserBlockSuite", ZT_BENCH_SOURCE_DIR "/userblock_suite/", PROGRAMS);
    return suite.main(argc, argv);
}
