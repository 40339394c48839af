// Twelve programs of kinds the other script benchmarks do not have, each
// beside its Lua 5.4 twin: graph search (breadth-first on a grid, Dijkstra
// over a weight matrix), parsing with stacks (a shunting-yard calculator,
// brackets checked), simulations (bouncing balls, the game of life, dice
// from a small generator), text building (a 1 MB report built line by line,
// run-length coding, a Vigenère cipher), a game tree (tic-tac-toe by
// minimax) and big numbers (150! and its square, schoolbook). Four of them
// (brackets, life, run-length coding, big numbers) were kept apart while the
// engine was tuned on the other eight, to see that what was gained holds for
// programs nobody looked at. The scripts and their twins live in
// bench/explore_suite/ (NAME.sb, NAME.lua).
//
// How each program is measured and compared is told in lua_suite.h.
//
//   ./build-bench/bench/explore_suite_bench            (all, 5 rounds)
//   ./build-bench/bench/explore_suite_bench --benchmark_filter='report|bfs'
#include "lua_suite.h"

namespace {

const zt_bench::suite_program PROGRAMS[] = {
    {"bfs", "breadth-first search on a 40 x 40 grid, 6 times", false},
    {"dijkstra", "Dijkstra over 90 places, weight matrix, 5 sources", false},
    {"calc", "shunting-yard calculator, 1,000 expressions", false},
    {"brackets", "brackets checked with a stack, 3,000 texts", true},
    {"balls", "40 bouncing balls, 2,500 steps", false},
    {"life", "game of life, 24 x 24, 60 generations", true},
    {"dice", "three dice thrown 40,000 times", false},
    {"report", "a 1 MB report built line by line (10,000)", false},
    {"rle", "run-length coding and back, 400 texts", true},
    {"vigenere", "Vigenere of 8,000 letters and back", false},
    {"tictactoe", "tic-tac-toe game tree by minimax", false},
    {"bignum", "150! and its square, schoolbook digits", true},
};

}  // namespace

int main(int argc, char** argv) {
    zt_bench::lua_suite suite("BM_ExploreSuite", ZT_BENCH_SOURCE_DIR "/explore_suite/", PROGRAMS);
    return suite.main(argc, argv);
}
