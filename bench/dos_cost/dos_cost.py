#!/usr/bin/env python3
"""Estimated time of a whole run of GLINTO.COM on period hardware.

Reads the per-instruction counts of a callgrind run of the 32-bit measuring
program (glinto32), prices every executed instruction with the clock table
cpu-clocks.tsv, adds the operand-size and address-size prefixes that the same
instruction carries in the 16-bit program (taken from GLINTO.elf, function by
function), and prints the estimated time for each machine, with the numbers
of sphere tests and of searches that the run makes (the sphere test is
inlined: its runs are counted at one instruction of each inlined copy, found
by the program's line tables).

The method, fixed so that a change of the figure is a change of the code:
- every instruction costs the 'typical' column of its form (the low and high
  columns give the range that is printed beside it);
- a form that the table does not list is priced as its nearest listed form,
  by the one table FORMS below;
- integer and x87 work never overlap, memory has no wait states, a taken
  conditional jump costs jcc_t and one that falls through jcc_n;
- each 66h/67h prefix of the 16-bit instruction costs 1 clock on the 486 and
  the Pentium and none on the 386 (the table's notes);
- only the program's own code counts: the core and its platform routines, not
  the C library of the host that stands in for DOS and the BIOS.
"""

import argparse
import collections
import os
import re
import subprocess
import sys

MACHINES = [("386", "386DX-33 + 387", 33e6), ("486", "486DX2-66", 66e6), ("p5", "Pentium 90", 90e6)]

# Nearest listed form of every x87 mnemonic (AT&T names, so the operand width
# is in the suffix: s = 32 bits, l = 64 bits, t = 80 bits; for the integer
# forms s = 16 bits, l = 32 bits, ll = 64 bits). The key 'op:st' is the form
# with register operands only, 'op:mem' the form with a memory operand.
FORMS = {
    # loads
    "flds": "flds", "fldl": "fldl", "fldt": "fldt", "fld:st": "fld_st",
    "fildl": "fildl", "filds": "filds", "fildll": "fildl",
    "fldz": "fldz", "fld1": "fld1", "fldpi": "fldpi",
    # stores
    "fsts": "fsts", "fstps": "fstps", "fstl": "fstl", "fstpl": "fstpl", "fstpt": "fstpt",
    "fst:st": "fst_st", "fstp:st": "fstp_st",
    "fistpl": "fistpl", "fistps": "fistpl", "fistpll": "fistpl", "fistl": "fistpl", "fists": "fistpl",
    # add and subtract
    "fadd:st": "fadd_st", "fsub:st": "fadd_st", "fsubr:st": "fadd_st",
    "faddp:st": "faddp_st", "fsubp:st": "faddp_st", "fsubrp:st": "faddp_st",
    "fadds": "fadd_m32", "fsubs": "fadd_m32", "fsubrs": "fadd_m32",
    "faddl": "fadd_m64", "fsubl": "fadd_m64", "fsubrl": "fadd_m64",
    "fisubl": "fisubl", "fisubrl": "fisubl", "fiaddl": "fisubl",
    "fisubs": "fisubl", "fisubrs": "fisubl", "fiadds": "fisubl",
    # multiply
    "fmul:st": "fmul_st", "fmulp:st": "fmul_st", "fmuls": "fmul_m32", "fmull": "fmul_m64",
    "fimuls": "fimuls", "fimull": "fimuls",
    # divide and square root
    "fdiv:st": "fdiv", "fdivr:st": "fdiv", "fdivp:st": "fdiv", "fdivrp:st": "fdiv",
    "fdivs": "fdiv_m32", "fdivrs": "fdiv_m32", "fdivl": "fdiv_m64", "fdivrl": "fdiv_m64",
    "fsqrt": "fsqrt",
    # compares and the status word
    "fcom:st": "fcom", "fcomp:st": "fcomp", "fcompp": "fcompp",
    "fucom:st": "fucom", "fucomp:st": "fcomp", "fucompp": "fucompp",
    "fcoms": "fcom_m32", "fcomps": "fcom_m32", "fcoml": "fcom_m32", "fcompl": "fcom_m32",
    "ficoms": "fcom_m32", "ficomps": "fcom_m32", "ficoml": "fcom_m32", "ficompl": "fcom_m32",
    "ftst": "ftst", "fnstsw": "fnstsw", "fnstcw": "fnstsw", "fldcw": "fnstsw",
    # the rest
    "fxch:st": "fxch", "fchs": "fchs", "fabs": "fabs", "fsin": "fsin", "fcos": "fcos",
    "fninit": "fnstsw",
}

# Integer mnemonics (suffix dropped) by kind.
ALU = {"add", "sub", "and", "or", "xor", "adc", "sbb", "inc", "dec", "neg", "not", "xchg"}
SHIFT = {"shl", "shr", "sar", "sal", "rol", "ror"}
JCC = {"jo", "jno", "jb", "jae", "je", "jne", "jbe", "ja", "js", "jns", "jp", "jnp", "jl", "jge",
       "jle", "jg", "jc", "jnc", "jz", "jnz", "jecxz", "jcxz"}

# Instruction classes for the breakdown.
CLASSES = [
    ("x87 loads", lambda f: f.startswith(("fld", "fild"))),
    ("x87 stores", lambda f: f.startswith(("fst", "fist"))),
    ("x87 add/subtract", lambda f: f.startswith(("fadd", "fisub"))),
    ("x87 multiply", lambda f: f.startswith(("fmul", "fimul"))),
    ("x87 divide", lambda f: f.startswith("fdiv")),
    ("x87 square root", lambda f: f == "fsqrt"),
    ("x87 compares", lambda f: f.startswith(("fcom", "fucom", "ftst"))),
    ("status moves (fnstsw, sahf)", lambda f: f in ("fnstsw", "sahf")),
    ("x87 exchanges", lambda f: f == "fxch"),
    ("x87 other", lambda f: f.startswith("f")),
    ("integer moves", lambda f: f.startswith(("mov", "lea", "cwde", "setcc"))),
    ("integer arithmetic", lambda f: f.startswith(("alu", "cmp", "test", "shift", "imul",
                                                    "mul", "div", "idiv"))),
    ("branches", lambda f: f.startswith(("jcc", "jmp"))),
    ("calls and returns", lambda f: f.startswith(("call", "ret"))),
    ("stack (push, pop, leave)", lambda f: f.startswith(("push", "pop", "leave"))),
    ("integer other", lambda f: True),
]


def read_clocks(path):
    clocks = {}
    columns = None
    with open(path) as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            cells = line.split("\t")
            if cells[0] == "unit":
                columns = cells[2:]
                continue
            clocks[cells[1]] = dict(zip(columns, (float(c) for c in cells[2:])))
    return clocks


def disassemble(path, mode):
    """{address: (mnemonic, operands, bytes)} and [(name, start, size)]."""
    args = ["objdump", "-d", "-w", "-M", mode + ",suffix" if mode else "suffix", path]
    out = subprocess.run(args, check=True, capture_output=True, text=True).stdout
    insns = {}
    for line in out.splitlines():
        m = re.match(r"^\s*([0-9a-f]+):\t([0-9a-f ]+)\t(.*)$", line)
        if not m:
            continue
        text = m.group(3).split("#")[0].strip()
        parts = text.split(None, 1)
        mnemonic = parts[0] if parts else ""
        operands = parts[1] if len(parts) > 1 else ""
        if mnemonic in ("rep", "repz", "repnz", "lock", "data16", "addr32", "notrack") and operands:
            sub = operands.split(None, 1)
            mnemonic = mnemonic + " " + sub[0]
            operands = sub[1] if len(sub) > 1 else ""
        insns[int(m.group(1), 16)] = (mnemonic, operands, bytes.fromhex(m.group(2).replace(" ", "")))
    syms = []
    out = subprocess.run(["nm", "-S", "--defined-only", path], check=True, capture_output=True,
                         text=True).stdout
    for line in out.splitlines():
        cells = line.split()
        if len(cells) == 4 and cells[2] in "tTwW":
            syms.append((cells[3], int(cells[0], 16), int(cells[1], 16)))
    return insns, syms


def function_insns(insns, start, size):
    return [a for a in sorted(insns) if start <= a < start + size]


def is_padding(mnemonic, operands):
    """Alignment filler, which the 32-bit and the 16-bit assembly encode with
    different numbers of instructions."""
    base = mnemonic.split()[-1]
    if base.startswith("nop") or mnemonic.startswith(("data16", "cs nop")):
        return True
    if base in ("xchg", "xchgw", "xchgl") and operands in ("%ax,%ax", "%eax,%eax"):
        return True
    m = re.match(r"^(lea[lw]?|mov[lw]?)\s*$", base)
    if m:
        regs = re.findall(r"%[a-z]+", operands)
        return len(set(regs) - {"%eiz", "%riz"}) == 1 and re.fullmatch(
            r"(0x0)?\(?%[a-z]+(,%[a-z]iz,1)?\)?,%[a-z]+", operands) is not None
    return False


def prefix_count(code):
    n = 0
    for b in code:
        if b in (0x66, 0x67):
            n += 1
        elif b in (0x26, 0x2E, 0x36, 0x3E, 0x64, 0x65, 0xF2, 0xF3, 0xF0):
            continue
        else:
            break
    return n


def sixteen_bit_prefixes(mnemonic, operands):
    """Prefixes of an instruction in 16-bit code that uses 32-bit data and
    addresses, for code that is not in GLINTO.elf: 67h with a memory operand,
    66h with a 32-bit integer operand."""
    n = 1 if "(" in re.sub(r"%st\(\d\)", "%st", operands) else 0
    base = mnemonic.split()[-1]
    if not base.startswith("f") and (base.endswith("l") or base in ("cwtl", "cltd")):
        n += 1
    return n


def form_of(mnemonic, operands, taken, executed):
    """The table form of one instruction; for a conditional jump, a list of
    (form, count) for its taken and fallen-through executions."""
    plain = re.sub(r"%st\(\d\)", "%st", operands)
    memory = "(" in plain or re.search(r"(^|,)\s*-?0x[0-9a-f]+\s*($|,)", plain) is not None
    if mnemonic.startswith("f"):
        key = mnemonic if memory or mnemonic in FORMS else mnemonic + ":st"
        return FORMS.get(key)
    if mnemonic.startswith("rep "):
        op = mnemonic.split()[1]
        if op.startswith("movs"):
            return "rep_movsl" if op.endswith("l") else "rep_movsb"
        if op.startswith("stos"):
            return "rep_stos"
        return None
    if mnemonic in JCC:
        return [("jcc_t", taken), ("jcc_n", executed - taken)]
    ops = [o.strip() for o in re.split(r",(?![^(]*\))", operands)] if operands else []
    base = re.sub(r"(l|w|b)$", "", mnemonic) if mnemonic not in ("call", "imul") else mnemonic
    if mnemonic in ("calll", "callw", "call"):
        return "call_m" if operands.startswith("*") else "call"
    if mnemonic in ("jmp", "jmpl", "jmpw"):
        return "jmp"
    if mnemonic in ("retl", "retw", "ret"):
        return "ret"
    if mnemonic in ("leavel", "leavew", "leave"):
        return "leave"
    if mnemonic in ("sahf",):
        return "sahf"
    if mnemonic in ("cwtl", "cltd", "cwtd", "cbtw"):
        return "cwde"
    if mnemonic.startswith("set"):
        return "setcc"
    if mnemonic in ("nop", "nopl", "nopw", "endbr32", "cld", "std", "xchgw") and (
            mnemonic != "xchgw" or operands == "%ax,%ax"):
        return "nop"
    if mnemonic.startswith(("movz", "movs")) and mnemonic not in ("movsb", "movsl", "movsw"):
        return "movx_m" if "(" in ops[0] or memory else "movx_r"
    if base == "mov":
        src, dst = ops[0], ops[1]
        if src.startswith("$"):
            return "mov_imm_reg" if dst.startswith("%") else "mov_imm_mem"
        if src.startswith("%") and dst.startswith("%"):
            return "mov_rr"
        return "mov_store" if src.startswith("%") else "mov_load"
    if base == "lea":
        return "lea"
    if base == "push":
        if ops[0].startswith("$"):
            return "push_i"
        return "push_r" if ops[0].startswith("%") else "push_m"
    if base == "pop":
        return "pop_r"
    if base in ("cmp", "test"):
        if any(not (o.startswith("%") or o.startswith("$")) for o in ops):
            return base + "_m"
        return "alu_rr"
    if base in ALU:
        if not ops[-1].startswith("%"):
            return "alu_rmw"
        if any(not (o.startswith("%") or o.startswith("$")) for o in ops):
            return "alu_load"
        return "alu_rr"
    if base in SHIFT:
        return "shift_r" if ops[-1].startswith("%") else "alu_rmw"
    if base in ("imul", "imull", "imulw"):
        return "imul"
    if base in ("idiv", "div", "mul"):
        return base
    return None


def parse_callgrind(path, program):
    """Executions and taken jumps per address of the program's own object."""
    counts = collections.Counter()
    taken = collections.Counter()
    obj = None
    skip_next = False
    pending_jump = None
    with open(path) as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("ob="):
                obj = line[3:]
                continue
            if skip_next:
                skip_next = False
                continue
            if line.startswith("calls="):
                skip_next = True  # the next line is the inclusive cost of the call
                continue
            if line.startswith("jcnd="):
                pending_jump = int(line[5:].split("/")[0])
                continue
            if line.startswith("jump="):
                pending_jump = None
                skip_next = True
                continue
            m = re.match(r"^(0x[0-9a-f]+)(?:\s+(\d+))?\s*$", line)
            if not m:
                continue
            address = int(m.group(1), 16)
            if pending_jump is not None:
                if obj == program:
                    taken[address] += pending_jump
                pending_jump = None
                continue
            if obj == program and m.group(2):
                counts[address] += int(m.group(2))
    return counts, taken


def inline_chains(program, addresses):
    """{address: [(function, file, line), ...]}, innermost first: the inlined
    calls that each instruction belongs to, from the program's line tables."""
    text = "".join(f"{a:#x}\n" for a in addresses)
    out = subprocess.run(["addr2line", "-i", "-f", "-C", "-a", "-e", program], input=text,
                         check=True, capture_output=True, text=True).stdout.splitlines()
    chains = {}
    chain = None
    i = 0
    while i < len(out):
        if re.fullmatch(r"0x[0-9a-f]+", out[i]):
            chain = chains.setdefault(int(out[i], 16), [])
            i += 1
            continue
        # Without line tables addr2line gives '??:?', or a file and line 0.
        m = re.match(r"^(.*):(\d+)(?: \(discriminator \d+\))?$", out[i + 1] if i + 1 < len(out)
                     else "")
        if chain is not None and m and m.group(1) != "??" and int(m.group(2)) > 0:
            chain.append((out[i], m.group(1), int(m.group(2))))
        i += 2
    return chains


def sphere_tests(chains, insns, counts):
    """Executions of the sphere test, or a text that says why they are not
    known. The test is always inlined, so no function entry counts it: every
    run of the test stores h, once, with one fstps (StoreSingle's), and every
    inlined copy of that store is found by its place in the line tables: a
    StoreSingle inlined at the line of scene/sphere_test.h that stores h."""
    if not any(chains.values()):
        return None, "the measuring program has no line tables: is it built with -g?"
    line_of = {}
    tests = 0
    copies = 0
    for a, chain in chains.items():
        if len(chain) < 2 or not chain[0][0].startswith("StoreSingle(") or \
                os.path.basename(chain[1][1]) != "sphere_test.h":
            continue
        source = chain[1][1]
        if source not in line_of:
            try:
                with open(source) as f:
                    lines = [n for n, text in enumerate(f, 1)
                             if re.search(r"\bStoreSingle\(\s*h\s*,", text)]
            except OSError:
                return None, f"{source}, named by the line tables, cannot be read"
            if len(lines) != 1:
                return None, f"{source} has no one line StoreSingle(h, ...)"
            line_of[source] = lines[0]
        if chain[1][2] == line_of[source] and insns[a][0].startswith("fstp"):
            tests += counts.get(a, 0)
            copies += 1
    if copies == 0:
        return None, "the line tables show no inlined store of h of SphereTest"
    return tests, f"the store of h in its {copies} inlined cop{'ies' if copies != 1 else 'y'}"


def searches(chains, syms, counts):
    """Entries of Scene::FindHitAmong, or a text that says why they are not
    the number of searches. (addr2line names some of the search's own inlined
    helpers after the search itself: only a copy inside another function
    counts as inlined.)"""
    search = "Scene::FindHitAmong("
    inlined = {chain[-1][0].split("(")[0] for chain in chains.values()
               if chain and not chain[-1][0].startswith(search)
               and any(f.startswith(search) for f, _, _ in chain[:-1])}
    if inlined:
        return None, "Scene::FindHitAmong is inlined in " + ", ".join(sorted(inlined))
    starts = [start for name, start, _ in syms if name.startswith("_ZN5Scene12FindHitAmong")]
    if not starts:
        return None, "no function Scene::FindHitAmong"
    return sum(counts.get(a, 0) for a in starts), "entries of Scene::FindHitAmong"


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--callgrind", required=True)
    ap.add_argument("--program", required=True, help="the 32-bit measuring program")
    ap.add_argument("--dos-elf", required=True, help="GLINTO.elf of the 16-bit build")
    ap.add_argument("--objects", nargs="+", required=True, help="the objects whose code counts")
    ap.add_argument("--clocks", required=True)
    args = ap.parse_args()

    clocks = read_clocks(args.clocks)
    insns, syms = disassemble(args.program, None)
    dos_insns, dos_syms = disassemble(args.dos_elf, "i8086")
    own = set()
    for o in args.objects:
        out = subprocess.run(["nm", "--defined-only", o], check=True, capture_output=True,
                             text=True).stdout
        own.update(c.split()[2] for c in out.splitlines() if len(c.split()) == 3
                   and c.split()[1] in "tTwW")
    counts, taken = parse_callgrind(args.callgrind, args.program)

    # Prefixes of each instruction in the 16-bit build, matched function by
    # function and instruction by instruction (the two compilations differ
    # only in the encoding).
    dos_by_name = {n: (s, z) for n, s, z in dos_syms}
    prefixes = {}
    matched = set()
    func_of = {}
    for name, start, size in syms:
        if name not in own:
            continue
        addrs = function_insns(insns, start, size)
        for a in addrs:
            func_of[a] = name
        if name in dos_by_name:
            dos_addrs = [d for d in function_insns(dos_insns, *dos_by_name[name])
                         if not is_padding(*dos_insns[d][:2])]
            for a in addrs:
                prefixes[a] = 0
            addrs = [a for a in addrs if not is_padding(*insns[a][:2])]
            if len(dos_addrs) == len(addrs) and all(
                    insns[a][0].split()[-1][:3] == dos_insns[d][0].split()[-1][:3]
                    for a, d in zip(addrs, dos_addrs)):
                for a, d in zip(addrs, dos_addrs):
                    prefixes[a] = prefix_count(dos_insns[d][2])
                matched.add(name)
                continue
        for a in addrs:
            prefixes[a] = sixteen_bit_prefixes(*insns[a][:2])

    total = {key: collections.Counter() for key in ("386_typ", "386_lo", "386_hi", "486_typ",
                                                     "486_lo", "486_hi", "p5_typ", "p5_lo", "p5_hi")}
    by_class = collections.Counter()
    by_func = collections.Counter()
    executed = 0
    matched_exec = 0
    prefix_exec = 0
    unpriced = collections.Counter()
    for a, n in counts.items():
        if a not in func_of:
            continue
        mnemonic, operands, _ = insns[a]
        executed += n
        if func_of[a] in matched:
            matched_exec += n
        prefix_exec += n * prefixes[a]
        form = form_of(mnemonic, operands, taken.get(a, 0), n)
        parts = form if isinstance(form, list) else [(form, n)]
        for f, k in parts:
            if f is None or f not in clocks:
                unpriced[mnemonic + " " + operands] += k
                continue
            for col in total:
                total[col][f] += k * clocks[f][col]
            by_class[next(c for c, test in CLASSES if test(f))] += k * clocks[f]["386_typ"]
            by_func[func_of[a]] += k * clocks[f]["386_typ"]
        for m in ("486", "p5"):
            for col in ("typ", "lo", "hi"):
                total[m + "_" + col]["prefixes"] += n * prefixes[a]

    def seconds(col, hz):
        return sum(total[col].values()) / hz

    print("DOS cost model: a whole headless run of the DOS program, start to GLINTO.BMP")
    print(f"  instructions of the program's own code: {executed:,} "
          f"({100.0 * matched_exec / max(executed, 1):.1f} % matched to GLINTO.elf), "
          f"with {prefix_exec:,} 66h/67h prefixes in the 16-bit build")
    chains = inline_chains(args.program, sorted(func_of))
    for label, (n, how) in (("sphere tests", sphere_tests(chains, insns, counts)),
                            ("searches", searches(chains, syms, counts))):
        print(f"  {label}: {n:,} ({how})" if n is not None else f"  {label}: not counted ({how})")
    for key, label, hz in MACHINES:
        typ, lo, hi = (seconds(key + "_" + c, hz) for c in ("typ", "lo", "hi"))
        print(f"  {label:<15} {typ / 60:5.2f} minutes ({typ:6.1f} s; "
              f"{lo:6.1f} to {hi:6.1f} s from the table's ranges)")
    clocks386 = sum(total["386_typ"].values())
    print("  where the 386 + 387 spends its clocks, by instruction class:")
    for c, _ in CLASSES:
        if by_class[c]:
            print(f"    {c:<30} {100.0 * by_class[c] / clocks386:5.1f} %")
    print("  by function:")
    top = by_func.most_common(8)
    names = subprocess.run(["c++filt", "-p"], input="\n".join(n for n, _ in top), check=True,
                           capture_output=True, text=True).stdout.split("\n")
    for (name, v), shown in zip(top, names):
        print(f"    {100.0 * v / clocks386:5.1f} %  {shown or name}")
    if unpriced:
        print("  not priced (no form in the table or the mapping):")
        for text, n in unpriced.most_common(10):
            print(f"    {n:,} x {text}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
