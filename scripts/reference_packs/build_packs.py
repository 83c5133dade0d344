#!/usr/bin/env python3
"""Writes the three reference packs from the tables beside this script and checks them.

Run from anywhere: python3 scripts/reference_packs/build_packs.py
"""
import json
import os
import sys
import unicodedata

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(os.path.dirname(os.path.dirname(HERE)), "assets", "reference")
sys.path.insert(0, HERE)
from actors import ACTORS  # noqa: E402
from malware import MALWARE  # noqa: E402

ACTOR_PACK_NAME = "actors_mitre_baseline_2026_12"
MALWARE_SOURCE = "vorne-ti malware baseline"

TACTICS = {
    "RE": "Reconnaissance", "RD": "Resource Development", "IA": "Initial Access",
    "EX": "Execution", "PE": "Persistence", "PR": "Privilege Escalation",
    "DE": "Defense Evasion", "CA": "Credential Access", "DI": "Discovery",
    "LM": "Lateral Movement", "CO": "Collection", "C2": "Command and Control",
    "EF": "Exfiltration", "IM": "Impact",
}
PLATFORMS = {
    "P": "PRE", "A": "Windows, Linux, macOS", "W": "Windows", "L": "Linux, macOS",
    "M": "macOS", "C": "IaaS, SaaS, Office Suite, Identity Provider", "N": "Network Devices",
    "K": "Containers", "X": "Windows, Linux, macOS, IaaS, SaaS", "I": "Windows, Identity Provider, IaaS",
}

# Actor malware kept out of the family pack because the name is an ordinary word.
ACTOR_ONLY_FAMILIES = {"PowerLess", "Maui"}

# Built-in family names of the item relink; the family pack must carry every one in this spelling.
DEFAULT_FAMILY_NAMES = [
    "Emotet", "QakBot", "IcedID", "TrickBot", "AsyncRAT", "Remcos", "AgentTesla", "FormBook",
    "Vidar", "Lumma", "RedLine", "SmokeLoader", "Cobalt Strike", "Raspberry Robin", "BlackCat",
    "LockBit", "Cl0p", "Raccoon", "Gootloader", "Infostealer", "Ryuk", "Conti", "Hive", "Mirai",
    "XWorm", "DCRat", "SnakeKeylogger", "PhantomStealer", "DonutLoader", "Rhadamanthys", "Amadey",
    "Gafgyt", "AlphV", "njRAT", "RagnarLocker", "Amaranth", "SystemBC",
]


def load_techniques():
    techs, parents = [], {}
    with open(os.path.join(HERE, "techniques.txt"), encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            parts = line.split("|")
            tid, name = parts[0], parts[1]
            if "." not in tid:
                tactics, plat, desc = parts[2], parts[3], parts[4]
                parents[tid] = (name, tactics, plat)
            else:
                pname, ptac, pplat = parents[tid.split(".")[0]]
                tactics = parts[2] if len(parts) > 2 and parts[2] else ptac
                plat = parts[3] if len(parts) > 3 and parts[3] else pplat
                desc = f"Sub-technique of {tid.split('.')[0]} {pname}: {name}."
            techs.append({
                "technique_id": tid,
                "technique_name": name,
                "tactic": ", ".join(TACTICS[t] for t in tactics.split(",")),
                "platform": PLATFORMS[plat],
                "description": desc,
            })
    return techs


def alias_norm(text):
    return " ".join(text.strip().lower().split())


def build():
    techs = load_techniques()
    by_id = {t["technique_id"]: t for t in techs}
    fam_types = {m[0]: m[1] for m in MALWARE}

    actors, links, procs = [], [], []
    for (mid, name, short, origin, motive, first, aliases, malware, sectors, procedures, desc) in ACTORS:
        actor = {"mitre_id": mid, "canonical_name": name, "short_name": short, "description": desc}
        if origin:
            actor["origin_country"] = origin
        actor.update({"motivation": motive, "first_seen": first, "active": True, "confidence": "High",
                      "aliases": aliases})
        actor["techniques"] = [{"technique_id": t, "technique_name": by_id[t]["technique_name"],
                                "tactic": by_id[t]["tactic"], "prevalence": "Observed",
                                "confidence": "High"} for t, _ in procedures]
        actor["malware"] = [{"family_name": f, "malware_type": fam_types.get(f, ty), "confidence": "High"}
                            for f, ty in malware]
        actor["sectors"] = [{"sector_name": s, "confidence": "Medium"} for s in sectors]
        actors.append(actor)
        for t, text in procedures:
            links.append({"actor_name": name, "technique_id": t, "prevalence": "Observed",
                          "confidence": "High", "note": "Reported in public threat research."})
            procs.append({"actor_name": name, "technique_id": t, "procedure_text": text,
                          "context_type": "group", "context_name": name,
                          "reference_name": "MITRE ATT&CK", "reference_url":
                          f"https://attack.mitre.org/groups/{mid}/", "reference_external_id": mid})

    actor_pack = {"pack_name": ACTOR_PACK_NAME, "actors": actors}
    mitre_pack = {"techniques": techs, "actor_techniques": links, "actor_technique_procedures": procs}
    families = []
    for name, ty, aliases in MALWARE:
        e = {"name": name, "aliases": aliases}
        if ty:
            e["malware_type"] = ty
        e["source_pack"] = MALWARE_SOURCE
        families.append(e)
    return actor_pack, mitre_pack, families


def check(actor_pack, mitre_pack, families):
    errors = []
    tech_ids = [t["technique_id"] for t in mitre_pack["techniques"]]
    if len(tech_ids) != len(set(tech_ids)):
        errors.append("duplicate technique id")
    tset = set(tech_ids)
    names = [a["canonical_name"] for a in actor_pack["actors"]]
    if len(names) != len(set(names)):
        errors.append("duplicate actor name")
    seen_alias = {}
    for a in actor_pack["actors"]:
        for al in a["aliases"]:
            n = alias_norm(al)
            if n in seen_alias:
                errors.append(f"alias {al!r} of {a['canonical_name']} already used by {seen_alias[n]}")
            seen_alias[n] = a["canonical_name"]
        for t in a["techniques"]:
            if t["technique_id"] not in tset:
                errors.append(f"actor technique {t['technique_id']} missing")
    for rec in mitre_pack["actor_techniques"] + mitre_pack["actor_technique_procedures"]:
        if rec["actor_name"] not in names:
            errors.append(f"actor {rec['actor_name']} missing")
        if rec["technique_id"] not in tset:
            errors.append(f"technique {rec['technique_id']} missing")
    fam_keys = {}
    for f in families:
        for n in [f["name"]] + f["aliases"]:
            k = n.strip().lower()
            if k in fam_keys:
                errors.append(f"family name {n!r} repeats {fam_keys[k]!r}")
            fam_keys[k] = n
    listed = {n for f in families for n in [f["name"]] + f["aliases"]}
    for n in DEFAULT_FAMILY_NAMES:
        if n not in listed:
            errors.append(f"built-in family {n} missing")
    fam_names = {f["name"] for f in families}
    for a in actor_pack["actors"]:
        for m in a["malware"]:
            if m["family_name"] not in fam_names and m["family_name"] not in ACTOR_ONLY_FAMILIES:
                errors.append(f"actor malware {m['family_name']} not in family pack")
    return errors


def write(name, value):
    path = os.path.join(OUT, name)
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        json.dump(value, f, ensure_ascii=False, indent=1)
        f.write("\n")


def main():
    packs = build()
    errors = check(*packs)
    for e in errors:
        print("error:", e, file=sys.stderr)
    if errors:
        return 1
    write("actors_mitre_baseline.json", packs[0])
    write("mitre_tech_baseline.json", packs[1])
    write("malware_families.json", packs[2])
    print(f"actors {len(packs[0]['actors'])}, techniques {len(packs[1]['techniques'])}, "
          f"links {len(packs[1]['actor_techniques'])}, procedures "
          f"{len(packs[1]['actor_technique_procedures'])}, families {len(packs[2])}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
