// A plain model of one block tab for random sequences of agent edits (add,
// move, delete, set_inputs, replace_stack, delete_stack, run, stop) with
// right, stale and wrong arguments, run against the editor's own agent
// server. After each step the tab's listing (list_stacks) must equal the
// model; a refused call must leave the editor as it was (no half-applied
// change); an id once given is never given again and a stale one is never
// accepted. Shared by the model test and the agent edits fuzzer: the choices
// come from a source of numbers (a random engine or the fuzzer's bytes).
#pragma once

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "zt_agent.h"
#include "zt_eblock.h"
#include "zt_editor_internal.h"
#include "zt_mcp.h"
#include "zt_runtime.h"
#include "zt_type.h"
#include "zt_vm.h"

namespace agentmodel {

using nlohmann::json;

// The types the sequences use: commands and one C block, all without hats.
struct ModelType {
    // Looked up with zt_type_find and sent as the add_block type, so it must match a registered
    // type exactly.
    const char* name;
    // Must agree with the real type: add and move use it to predict which calls the editor
    // refuses.
    int mouths;
};
// A type added here must accept a block below it, since the model expects any "below" with a live
// id to succeed.
inline constexpr ModelType TYPES[] = {
    {"Variables.Set", 0}, {"Variables.Change", 0}, {"IO.PrintInt", 0}, {"Control.Repeat", 1}};
// Scratchblocks lines replace_stack writes, each one block of the type given.
struct ModelCode {
    // Must make exactly one stack of one block; replace reports anything else as a problem.
    const char* code;
    const char* type;
};
// Both types also appear in TYPES, so mouths_of knows them when a later step targets the new
// block.
inline constexpr ModelCode CODES[] = {{"set [v v] to (7)", "Variables.Set"}, {"change [v v] by (2)", "Variables.Change"}};

// Links are agent ids, not store slots, and -1 stands for no block. Each link is held twice, in
// the parent's next or mouth and in the child's parent and slot; set_child and detach keep the two
// sides in step.
struct Block {
    std::string type;
    long long parent = -1;  // -1: a top-level stack
    int slot = -1;          // -1 top, 0 below its parent, 1 + m in mouth m
    long long next = -1;
    // The first block in each mouth; the rest of that chain follows through next. Slot 1 is
    // mouth[0], slot 2 is mouth[1].
    long long mouth[3] = {-1, -1, -1};
    // The texts in field order, as the listing should show them.
    std::vector<std::string> inputs;
};

// Each step picks a call, works out from the model whether it must pass, sends it, and changes the
// model only after the editor accepted it. The model starts empty, so the tab must be empty too.
// step does not compare by itself; the caller runs compare after it. Every choice goes through
// pick_, so the same numbers and the same editor answers repeat the same sequence.
class Run {
public:
    // `call` sends one tools/call and answers the whole reply; `fingerprint`
    // reads the editor's state; `pick(n)` gives a number in 0..n-1.
    Run(zt_editor* editor, std::function<json(const std::string&, const json&)> call,
        std::function<std::string()> fingerprint, std::function<unsigned(unsigned)> pick)
        : editor_(editor), call_(std::move(call)), fingerprint_(std::move(fingerprint)), pick_(std::move(pick)) {}

    // One random step; answers what went wrong (empty when the editor agrees with the model).
    std::string step() {
        // Three of the ten values (0, 1 and 9) add a block, so that the tab tends to fill and the
        // other steps have something to work on.
        const unsigned op = pick_(10);
        // About one step in four is made wrong on purpose. The number is drawn even for stop,
        // which has no wrong form.
        const bool wrong = pick_(4) == 0;
        switch (op) {
            case 0:
            case 1: return add(wrong);
            case 2: return move(wrong);
            case 3: return remove(wrong);
            case 4: return set_inputs(wrong);
            case 5: return replace(wrong);
            case 6: return delete_stack(wrong);
            case 7: return run(wrong);
            // run lets its scripts end before it returns, so stop normally meets an idle editor
            // and must still succeed.
            case 8: return expect_ok("stop", json::object());
            default: return add(wrong);
        }
    }

    // The listing against the model; empty when they agree.
    std::string compare() {
        json listing = call_("list_stacks", json::object());
        if (listing["result"]["isError"].get<bool>()) return "list_stacks failed";
        // Flattens the stacks into one map by id. An id listed twice would fill one entry, and the
        // size check below would then notice a block too few.
        std::map<long long, json> seen;
        for (const json& stack : listing["result"]["structuredContent"]["stacks"]) {
            for (const json& b : stack["blocks"]) seen[b["id"].get<long long>()] = b;
        }
        // Equal sizes plus every model id found in the loop below mean both sides hold the same
        // ids, so extra blocks need no search of their own.
        if (seen.size() != blocks_.size()) {
            return "listing has " + std::to_string(seen.size()) + " blocks, model " + std::to_string(blocks_.size());
        }
        for (const auto& [id, model] : blocks_) {
            auto found = seen.find(id);
            if (found == seen.end()) return "block " + std::to_string(id) + " missing from the listing";
            const json& b = found->second;
            if (b["type"] != model.type) return "block " + std::to_string(id) + " has type " + b["type"].dump();
            if (b["parent"].get<long long>() != model.parent) {
                return "block " + std::to_string(id) + " has parent " + b["parent"].dump() + ", model " +
                       std::to_string(model.parent);
            }
            // The listing's words for a slot: -1 is "topo", 0 is "abaixo", and 1 is "boca 0",
            // since mouths are counted from 0 there. next is not compared separately, because the
            // parent and relation of the block below describe the same link.
            std::string relation = model.slot < 0 ? "topo" : model.slot == 0 ? "abaixo" : "boca " + std::to_string(model.slot - 1);
            if (b["relation"] != relation) return "block " + std::to_string(id) + " is " + b["relation"].dump();
            const zt_block_type* type = zt_type_find(editor_->runtime, model.type.c_str());
            for (size_t k = 0; k < model.inputs.size(); k++) {
                // The listing keys inputs by name and the model by position, so the type's name
                // for position k joins the two.
                const json& text = b["inputs"][zt_agent_input_name(type, static_cast<int>(k))];
                // The kind is tested first, because get<std::string> throws on a value that is not
                // text.
                if (!text.is_string() || text.get<std::string>() != model.inputs[k]) {
                    return "block " + std::to_string(id) + " input " + std::to_string(k) + " is " + text.dump() +
                           ", model \"" + model.inputs[k] + "\"";
                }
            }
        }
        return "";
    }

    size_t block_count() const { return blocks_.size(); }

private:
    // --- Choices --------------------------------------------------------------

    long long live_id() {
        // 0 is not a valid id (take_id refuses it), so it can stand for an empty tab. Steps that
        // need a real block check blocks_ first.
        if (blocks_.empty()) return 0;
        auto it = blocks_.begin();
        // The map is ordered by id, so the same number picks the same block when a sequence is
        // replayed.
        std::advance(it, pick_(static_cast<unsigned>(blocks_.size())));
        return it->first;
    }
    // An id argument that must be refused: stale, or not an integer.
    json wrong_id() {
        switch (pick_(5)) {
            case 0:
                // Before anything has been deleted there is no stale id to give, and 0 is used in
                // its place.
                if (!gone_.empty()) {
                    auto it = gone_.begin();
                    std::advance(it, pick_(static_cast<unsigned>(gone_.size())));
                    return *it;
                }
                return 0;
            case 1: return true;
            // The right id in the wrong type: a live 7 becomes the text "7" here and 7.5 in the
            // next case. Only the type check can refuse these.
            case 2: return std::to_string(live_id());
            case 3: return static_cast<double>(live_id()) + 0.5;
            default: return -1;
        }
    }
    // A text from "1" to "4".
    std::string value() { return std::to_string(pick_(4) + 1); }

    // --- Checks ---------------------------------------------------------------

    std::string expect_refused(const std::string& tool, const json& arguments) {
        const std::string before = fingerprint_();
        json r = call_(tool, arguments);
        // A refusal may be a JSON-RPC error or a tool result with isError. The error is tested
        // first, since such a reply has no result to read.
        const bool refused = r.contains("error") || r["result"]["isError"].get<bool>();
        if (!refused) return tool + " " + arguments.dump() + " was accepted";
        if (fingerprint_() != before) return tool + " " + arguments.dump() + " was refused but changed the editor";
        return "";
    }
    std::string expect_ok(const std::string& tool, const json& arguments, json* result = nullptr) {
        json r = call_(tool, arguments);
        if (r.contains("error") || r["result"]["isError"].get<bool>()) {
            return tool + " " + arguments.dump() + " refused: " + r.dump();
        }
        // Filled only on success; after a problem the caller's json stays as it was.
        if (result != nullptr) *result = r["result"];
        return "";
    }
    // A new id: never one given before.
    std::string take_id(long long id) {
        // ever_ keeps deleted ids as well, which is what catches reuse. Ids of 0 or less are
        // refused because the model uses -1 for no block and 0 as a wrong id.
        if (ever_.count(id) != 0 || id <= 0) return "id " + std::to_string(id) + " was given again";
        ever_.insert(id);
        return "";
    }

    // --- The model's own rules ------------------------------------------------

    long long root_of(long long id) const {
        while (blocks_.at(id).parent >= 0) id = blocks_.at(id).parent;
        return id;
    }
    // True when `inner` is `outer` or lies inside it or below it.
    bool holds(long long outer, long long inner) const {
        // Walks up from inner. With 2 below 1 and 3 in 2's mouth, holds(1, 3) goes 3, 2, 1 and
        // answers true, while holds(3, 1) ends at the top and answers false.
        for (long long i = inner; i >= 0; i = blocks_.at(i).parent) {
            if (i == outer) return true;
        }
        return false;
    }
    long long last_of_chain(long long id) const {
        while (blocks_.at(id).next >= 0) id = blocks_.at(id).next;
        return id;
    }
    // Writes both sides of a link. A child of -1 only clears the parent's side. The child's former
    // parent is not touched, so a block that is moved must go through detach first.
    void set_child(long long parent, int slot, long long child) {
        Block& p = blocks_.at(parent);
        if (slot == 0) p.next = child;
        else p.mouth[slot - 1] = child;
        if (child >= 0) {
            blocks_.at(child).parent = parent;
            blocks_.at(child).slot = slot;
        }
    }
    long long child_at(long long parent, int slot) const {
        const Block& p = blocks_.at(parent);
        return slot == 0 ? p.next : p.mouth[slot - 1];
    }
    // The chain from `first` goes into the parent's slot; what was there goes below its last block.
    void insert_chain(long long parent, int slot, long long first) {
        // Read before set_child overwrites it. With 2 below 1, putting the chain 5, 6 below 1
        // gives 1, 5, 6, 2: the old block is hung under 6, the last of the new chain, not under 5.
        long long old = child_at(parent, slot);
        set_child(parent, slot, first);
        if (old >= 0) set_child(last_of_chain(first), 0, old);
    }
    // Cuts only the link to the parent. next and the mouths stay, so the block takes its contents
    // and everything below it along.
    void detach(long long id) {
        Block& b = blocks_.at(id);
        if (b.parent >= 0) {
            Block& p = blocks_.at(b.parent);
            if (b.slot == 0) p.next = -1;
            else p.mouth[b.slot - 1] = -1;
        }
        b.parent = -1;
        b.slot = -1;
    }
    // Forgets a block and everything in its mouths (not the blocks below it).
    void erase_nested(long long id) {
        Block b = blocks_.at(id);
        for (long long m : b.mouth) {
            for (long long c = m; c >= 0;) {
                // Read before the block is erased; afterwards at(c) would throw.
                long long next = blocks_.at(c).next;
                erase_nested(c);
                c = next;
            }
        }
        blocks_.erase(id);
        // The id becomes a candidate for wrong_id, so later steps check that it is still refused.
        gone_.insert(id);
    }
    int mouths_of(const std::string& type) const {
        for (const ModelType& t : TYPES) {
            if (type == t.name) return t.mouths;
        }
        return 0;
    }
    // The editor fills in these texts when add_block gets no inputs, so the model needs them to
    // predict the listing.
    std::vector<std::string> defaults_of(const std::string& type) {
        auto found = defaults_.find(type);
        if (found != defaults_.end()) return found->second;
        // A type's default texts, read once from a block of it.
        std::vector<std::string> texts;
        const zt_block_type* t = zt_type_find(editor_->runtime, type.c_str());
        // A store of its own, apart from the tab's, so the block made to read the texts does not
        // show up in the editor's listing.
        zt_block_store store{};
        int b = zt_eblock_create_from_type(&store, const_cast<zt_block_type*>(t));
        for (int k = 0; b >= 0 && k < zt_eblock_type_input_count(t); k++) {
            texts.push_back(zt_eblock_input_text(&store.blocks[b], k));
        }
        // Freed only after the loop has copied the texts into strings.
        zt_eblock_store_free(&store);
        defaults_[type] = texts;
        return texts;
    }

    // --- Steps ------------------------------------------------------------------

    std::string add(bool wrong) {
        const ModelType& type = TYPES[pick_(std::size(TYPES))];
        json arguments = {{"type", type.name}};
        std::vector<std::string> inputs = defaults_of(type.name);
        if (pick_(2) == 0 && !inputs.empty()) {
            json list = json::array();
            // The assignment inside the call puts the same text in the model and in the request.
            // The first field gets "v", the others a number from 1 to 4.
            for (size_t k = 0; k < inputs.size(); k++) list.push_back(inputs[k] = k == 0 ? "v" : value());
            arguments["inputs"] = list;
        }
        // On an empty tab only a loose block is possible. Otherwise 0 is loose, 1 is below the
        // target and 2 is in one of its mouths.
        const unsigned place = blocks_.empty() ? 0 : pick_(3);
        long long target = place == 0 ? -1 : live_id();
        int mouth = 0;
        if (place == 1) arguments["below"] = target;
        if (place == 2) {
            arguments["into"] = target;
            // Mouth 1 does not exist on any of the types used, so this also produces calls that
            // must be refused even when the step is not a wrong one.
            mouth = static_cast<int>(pick_(2));
            arguments["mouth"] = mouth;
        }
        if (wrong) {
            switch (pick_(4)) {
                // into and mouth are taken out so that the bad id is what gets refused, not the
                // clash between below and into.
                case 0: arguments["below"] = wrong_id(); arguments.erase("into"); arguments.erase("mouth"); break;
                case 1: arguments["below"] = live_id(); arguments["into"] = live_id(); arguments["mouth"] = 0; break;
                case 2: arguments["inputs"] = {{"zzz", "1"}}; break;
                default: arguments["depois"] = 1; break;
            }
            return expect_refused("add_block", arguments);
        }
        // A block without mouths gives 0 >= 0 and a Repeat asked for mouth 1 gives 1 >= 1, both
        // refused; a Repeat with mouth 0 goes through.
        if (place == 2 && mouth >= mouths_of(blocks_.at(target).type)) return expect_refused("add_block", arguments);
        json result;
        if (std::string problem = expect_ok("add_block", arguments, &result); !problem.empty()) return problem;
        long long id = result["structuredContent"]["block"];
        if (std::string problem = take_id(id); !problem.empty()) return problem;
        Block b;
        b.type = type.name;
        b.inputs = inputs;
        // Stored before it is linked, because insert_chain looks the new id up in blocks_.
        blocks_[id] = b;
        if (place == 1) insert_chain(target, 0, id);
        if (place == 2) insert_chain(target, 1 + mouth, id);
        return "";
    }

    std::string move(bool wrong) {
        if (blocks_.empty()) return expect_refused("move_block", {{"block", wrong_id()}});
        long long id = live_id();
        if (wrong) return expect_refused("move_block", {{"block", wrong_id()}});
        const unsigned place = pick_(3);
        // May be the moved block itself or one it holds; the check below then expects a refusal.
        long long target = live_id();
        json arguments = {{"block", id}};
        int slot = -1;
        if (place == 0) {
            // The model keeps no positions, so x and y only make the block loose; compare does not
            // look at where it lands.
            arguments["x"] = 40 + pick_(400);
            arguments["y"] = 40 + pick_(400);
        } else if (place == 1) {
            arguments["below"] = target;
            slot = 0;
        } else {
            arguments["into"] = target;
            arguments["mouth"] = 0;
            slot = 1;
        }
        // Into itself or what it holds, or into a block with no mouth: refused.
        if (slot >= 0 && (holds(id, target) || (slot == 1 && mouths_of(blocks_.at(target).type) == 0))) {
            return expect_refused("move_block", arguments);
        }
        if (std::string problem = expect_ok("move_block", arguments); !problem.empty()) return problem;
        // Detached before it is inserted: the other way round, detach would cut the new link. It
        // also makes moving a block to the place it already has come out unchanged.
        detach(id);
        if (slot >= 0) insert_chain(target, slot, id);
        return "";
    }

    std::string remove(bool wrong) {
        if (wrong || blocks_.empty()) return expect_refused("delete_block", {{"block", wrong_id()}});
        long long id = live_id();
        const bool with_below = pick_(2) == 0;
        if (std::string problem = expect_ok("delete_block", {{"block", id}, {"with_below", with_below}});
            !problem.empty()) {
            return problem;
        }
        // A copy taken before detach, because the old parent and slot are needed below to close
        // the gap.
        Block b = blocks_.at(id);
        detach(id);
        if (with_below) {
            for (long long c = b.next; c >= 0;) {
                // next is read before the block is erased, as in erase_nested. Each block below
                // goes together with what is in its mouths.
                long long next = blocks_.at(c).next;
                erase_nested(c);
                c = next;
            }
        } else if (b.next >= 0) {
            // The blocks below move up into its place.
            blocks_.at(b.next).parent = -1;
            // Deleting 2 from the chain 1, 2, 3 leaves 1, 3. If the deleted block headed its
            // stack, the next one stays at -1 and becomes a top-level stack of its own.
            blocks_.at(b.next).slot = -1;
            if (b.parent >= 0) set_child(b.parent, b.slot, b.next);
        }
        blocks_.at(id).next = -1;
        // In both cases the block itself goes with everything in its mouths; with_below only
        // decides about the blocks under it.
        erase_nested(id);
        return "";
    }

    std::string set_inputs(bool wrong) {
        if (blocks_.empty()) return expect_refused("set_inputs", {{"block", wrong_id()}, {"inputs", {"1"}}});
        long long id = live_id();
        Block& b = blocks_.at(id);
        if (wrong) {
            // A good pair with a bad one, or a bad id: nothing is written.
            json inputs = json::object();
            const zt_block_type* type = zt_type_find(editor_->runtime, b.type.c_str());
            // A valid name and value next to the unknown "zzz", so a tool that writes pairs as it
            // reads them would leave a change for the fingerprint to show.
            inputs[zt_agent_input_name(type, 0)] = value();
            inputs["zzz"] = value();
            if (pick_(2) == 0) return expect_refused("set_inputs", {{"block", id}, {"inputs", inputs}});
            return expect_refused("set_inputs", {{"block", wrong_id()}, {"inputs", {value()}}});
        }
        // Worked on as a copy, so the model keeps the old texts if the call fails.
        std::vector<std::string> inputs = b.inputs;
        json list = json::array();
        for (size_t k = 0; k < inputs.size(); k++) list.push_back(inputs[k] = k == 0 ? "v" : value());
        if (std::string problem = expect_ok("set_inputs", {{"block", id}, {"inputs", list}}); !problem.empty()) {
            return problem;
        }
        b.inputs = inputs;
        return "";
    }

    // Expects the top block of a stack. Started lower down, it would leave the block above with a
    // link to an erased id.
    void erase_stack(long long root) {
        for (long long c = root; c >= 0;) {
            long long next = blocks_.at(c).next;
            erase_nested(c);
            c = next;
        }
    }

    std::string replace(bool wrong) {
        const ModelCode& code = CODES[pick_(std::size(CODES))];
        if (wrong || blocks_.empty()) return expect_refused("replace_stack", {{"stack", wrong_id()}, {"code", code.code}});
        // Any block of a stack may name it, not just the top one, which is why the model erases
        // from root_of(id).
        long long id = live_id();
        json result;
        if (std::string problem = expect_ok("replace_stack", {{"stack", id}, {"code", code.code}}, &result);
            !problem.empty()) {
            return problem;
        }
        erase_stack(root_of(id));
        const json& made = result["structuredContent"]["stacks"];
        // The first stack and block are read next, so the counts must be checked before that.
        if (made.size() != 1 || made[0]["blocks"].size() != 1) return "replace_stack made " + made.dump();
        const json& b = made[0]["blocks"][0];
        long long fresh = b["id"];
        if (std::string problem = take_id(fresh); !problem.empty()) return problem;
        if (b["type"] != code.type) return "replace_stack made a " + b["type"].dump();
        Block block;
        block.type = code.type;
        const zt_block_type* type = zt_type_find(editor_->runtime, code.type);
        for (int k = 0; k < zt_eblock_type_input_count(type); k++) {
            // Taken from the answer rather than from the code text. Later listings are therefore
            // checked against what the tool reported, not against the number in CODES.
            block.inputs.push_back(b["inputs"][zt_agent_input_name(type, k)].get<std::string>());
        }
        // Left with the default links, since the replacement is a top-level stack with nothing
        // below it.
        blocks_[fresh] = block;
        return "";
    }

    std::string delete_stack(bool wrong) {
        if (wrong || blocks_.empty()) return expect_refused("delete_stack", {{"stack", wrong_id()}});
        long long id = live_id();
        if (std::string problem = expect_ok("delete_stack", {{"stack", id}}); !problem.empty()) return problem;
        // The whole stack goes, whichever of its blocks was named.
        erase_stack(root_of(id));
        return "";
    }

    std::string run(bool wrong) {
        if (wrong || blocks_.empty()) return expect_refused("run", {{"stack", wrong_id()}});
        if (std::string problem = expect_ok("run", {{"stack", live_id()}}); !problem.empty()) return problem;
        // The scripts are short: they run out here, before the next edit.
        for (int i = 0; i < 100000 && editor_->vm_running; i++) zt_vm_schedule(editor_);
        return "";
    }

    // Borrowed: the caller owns the editor and must keep it alive as long as this object.
    zt_editor* editor_;
    std::function<json(const std::string&, const json&)> call_;
    std::function<std::string()> fingerprint_;
    std::function<unsigned(unsigned)> pick_;
    // The blocks expected on the tab, by id. An ordered map, so that picks can be repeated.
    std::map<long long, Block> blocks_;
    std::set<long long> gone_;
    std::set<long long> ever_;
    // Filled by defaults_of the first time a type is used.
    std::map<std::string, std::vector<std::string>> defaults_;
};

}  // namespace agentmodel
