#!/usr/bin/env python3
"""Writes fused_operators.fe: every operator-specialised fused form (peephole.cpp) on
integers, doubles, mixed, overflowing and refused operands. Its expected output is what
the plain operators give, from an engine without the forms.

    python3 fused_operators.py > fused_operators.fe
"""
ARITH = [("+", "ADD"), ("-", "SUB"), ("*", "MUL"), ("/", "DIV"), ("%", "MOD")]
COMPARE = [("==", "EQ"), ("!=", "NE"), ("<", "LT"), ("<=", "LE"), (">", "GT"), (">=", "GE")]
# Statement shapes, each compiling to one family of fused forms.
ARITH_FORMS = {
    "top_int": "say(t(a) {op} 3);",                             # BINI
    "top_const": "say(t(a) {op} 2.5);",                         # BINK
    "top_local": "say(t(a) {op} b);",                           # BINL
    "local_int": "say(a {op} 3);",                              # LIBIN
    "local_local": "say(a {op} b);",                            # LLBIN
    "set_int": "r = t(a) {op} 3; r = t(a) {op} 3; say(r);",     # BINISET, first into void
    "set_const": "r = t(a) {op} 2.5; r = t(a) {op} 2.5; say(r);",   # BINKSET
    "set_local": "r = t(a) {op} b; r = t(a) {op} b; say(r);",   # BINLSET
    "set_locals": "r = a {op} b; r = a {op} b; say(r);",        # LLBINSET
    "compound_local": "r = a; r {op}= b; say(r);",              # LOPPOP
    "compound_int": "r = a; r {op}= 3; say(r);",                # OPPOP
    "compound_top": "r = a; r {op}= t(b); say(r);",             # OPPOP
    "member": "o.v = a; o.v = o.v {op} b; say(o.v);",           # LMEMBER, BINL, LSTOREMEMBERPOP
    "compound_member": "o.v = a; o.v {op}= b; say(o.v);",       # the same, written compound
    "field_right": "o.v = b; say(t(a) {op} o.v); say(t(a) {op} o.v);",  # LMBIN, then from its word's cache
}
COMPARE_FORMS = {
    "top_top": "if (t(a) {op} t(b)) say(1); else say(0);",      # JCMPF
    "top_top_swapped": "if (t(b) {op} t(a)) say(1); else say(0);",  # JCMPF over the same values the other way
    "top_int": "if (t(a) {op} 3) say(1); else say(0);",         # JCMPIF
    "top_const": "if (t(a) {op} 2.5) say(1); else say(0);",     # JCMPKF
    "top_local": "if (t(a) {op} b) say(1); else say(0);",       # JCMPLF
    "top_string": 'if (t(a) {op} "s") say(1); else say(0);',    # JCMPKF on a string
    "local_int": "if (a {op} 3) say(1); else say(0);",          # JLCMPIF
    "local_local": "if (a {op} b) say(1); else say(0);",        # JLLCMPF
    "loop": "for (k = a; k {op} b && n < 20; k++) n++; say(n);",            # FORSTEP, local limit
    "loop_int": "for (k = a; k {op} 3 && n < 20; k--) n++; say(n);",        # FORSTEP, integer limit
    "loop_by": "for (k = a; k {op} b && n < 20; k += 2) n++; say(n);",      # FORSTEPI
    "loop_by_local": "for (k = a; k {op} 3 && n < 20; k -= one) n++; say(n);",  # FORSTEPL
}
PAIRS = [("7", "2"), ("7", "-2"), ("7.5", "2"), ("9223372036854775807", "1"), ("7", "0"), ("-7", "2"),
         ('"s"', "1"), ("3", "2.5"), ("2.5", "3"), ("1", "5"), ("3", "3"), ('"s"', '"s"'), ('"ab"', '"abc"'),
         ('"abd"', '"abc"')]

lines = ['uses "console";',
         "// Written by fused_operators.py: every fused form of every operator (peephole.cpp) on",
         "// integers, doubles, mixed, overflowing and refused operands; each falls back to the",
         "// full rules where its fast path does not apply, so all print what the plain operators give.",
         "function t(void x) { return x; }",
         "class Box { void v; }",
         'function say(void x) { Console.print(" " + x); }']
calls = []
for symbol, name in ARITH:
    for form, body in ARITH_FORMS.items():
        if form.startswith("compound") and symbol == "%":
            continue   # the language has no %=
        fn = f"a_{name}_{form}"
        lines.append(f"function {fn}(void a, void b) {{ void r; object o = new Box(); monitor {{ {body.format(op=symbol)} }} "
                     f"handle {{ say(err.str); }} }}")
        calls.append(fn)
for symbol, name in COMPARE:
    for form, body in COMPARE_FORMS.items():
        fn = f"c_{name}_{form}"
        decl = "number k, n = 0, one = 1; " if form.startswith("loop") else ""
        lines.append(f"function {fn}(void a, void b) {{ {decl}monitor {{ {body.format(op=symbol)} }} "
                     f"handle {{ say(err.str); }} }}")
        calls.append(fn)
for fn in calls:
    lines.append(f'Console.print("{fn}:");')
    lines += [f"{fn}({x}, {y});" for x, y in PAIRS]
    lines.append('Console.println("");')
print("\n".join(lines))
