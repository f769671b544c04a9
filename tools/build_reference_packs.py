#!/usr/bin/env python3
"""Builds the three shipped reference packs from an ATT&CK Enterprise STIX bundle.

    python3 tools/build_reference_packs.py BUNDLE.json[.gz] [--out assets/reference]
        [--words /usr/share/dict/words] [--corpus DIR ...]

Writes, into the output folder:
  actors_mitre_baseline.json  intrusion sets as actors (aliases, description,
                              the software they use, the techniques they use)
  mitre_tech_baseline.json    every technique and sub-technique, the actor to
                              technique links and the procedure texts of the
                              `uses` relationships with one reference each
  malware_families.json       malware and tool families with their aliases
and, when a LICENSE.txt sits beside the bundle, copies it as LICENSE-ATTACK.txt
(the ATT&CK license asks every copy of the data to carry it).

Revoked and deprecated objects, and relationships that touch one, are left out.
Family names and aliases that are ordinary words are screened (see
screened_names): such an entry keeps its name for the reference tables but is
marked "match_name": false, so tagging does not look for it in articles, and
such an alias is dropped (aliases serve tagging only).
The output depends only on the bundle, the word list and the corpus: every
list is sorted, one record per line. Standard library only; run by hand when
a new ATT&CK release is adopted.
"""

import argparse
import gzip
import json
import os
import re
import shutil
import sys

# Enterprise tactics in kill-chain order, so that a technique listed under
# several tactics names them in the order an analyst reads the matrix.
TACTIC_ORDER = [
    "reconnaissance", "resource-development", "initial-access", "execution",
    "persistence", "privilege-escalation", "defense-evasion", "credential-access",
    "discovery", "lateral-movement", "collection", "command-and-control",
    "exfiltration", "impact",
]

# Family names and aliases that are ordinary words, operating-system commands
# or placeholders, beyond what the word list and the corpus find. The family
# list is matched as whole words against every ingested article, so "at",
# "net" or "play" would tag nearly all of them.
GENERIC_FAMILY_NAMES = {
    # operating-system commands and utilities
    "arp", "at", "attrib", "certutil", "cipher.exe", "cmd", "dsquery", "esentutl",
    "expand", "forfiles", "ftp", "ifconfig", "ipconfig", "nbtstat", "net",
    "net.exe", "netsh", "netstat", "nltest", "ping", "reg", "reg.exe", "route",
    "schtasks", "systeminfo", "tasklist", "wevtutil", "tor", "quick assist",
    "httpclient",
    # words common in ordinary security prose, and first names
    "agenda", "anchor", "chaos", "denis", "embargo", "empire", "epic",
    "explosive", "havoc", "james", "kevin", "meek", "page", "play", "proton",
    "responder", "royal", "ruler", "solar", "soldier", "spark", "wiper",
}

# Families of the program's built-in list. When the pack is present it
# replaces that list for tagging, so the names ATT&CK does not know are
# carried over to keep tagging from narrowing.
BUILTIN_FAMILIES = [
    "Emotet", "QakBot", "IcedID", "TrickBot", "AsyncRAT", "Remcos", "AgentTesla",
    "FormBook", "Vidar", "Lumma", "RedLine", "SmokeLoader", "Cobalt Strike",
    "Raspberry Robin", "BlackCat", "LockBit", "Cl0p", "Raccoon", "Gootloader",
    "Infostealer", "Ryuk", "Conti", "Hive", "Mirai", "XWorm", "DCRat",
    "SnakeKeylogger", "PhantomStealer", "DonutLoader", "Rhadamanthys", "Amadey",
    "Gafgyt", "AlphV", "njRAT", "RagnarLocker", "Amaranth", "SystemBC",
]
BUILTIN_SOURCE = "velka-builtin"

# Screening inputs: a dictionary of English words and place names (Debian's
# wamerican) and a body of general text unrelated to threat intelligence.
DEFAULT_WORDS = "/usr/share/dict/words"
DEFAULT_CORPUS = ["/usr/share/common-licenses"] + [f"/usr/share/man/man{i}" for i in range(1, 9)]
# A name found as a whole word in this many corpus documents is common text;
# fewer hits are mostly people's names in credits.
CORPUS_MIN_DOCUMENTS = 5
WORD = re.compile(r"\w+")

ATTACK_LINK = re.compile(r"\[([^\]]*)\]\(https://attack\.mitre\.org/[^)]*\)")
CITATION = re.compile(r"\(Citation: ([^)]*)\)")
CODE_TAG = re.compile(r"</?code>")
BLANK_RUN = re.compile(r"[ \t]{2,}")


def clean_text(text):
    """ATT&CK prose without its markup: links to ATT&CK pages become their
    label, citation markers go (the reference fields carry the source), and
    <code> tags are dropped."""
    text = ATTACK_LINK.sub(r"\1", text)
    text = CITATION.sub("", text)
    text = CODE_TAG.sub("", text)
    text = BLANK_RUN.sub(" ", text)
    text = "\n".join(line.rstrip() for line in text.split("\n"))
    return text.strip()


def sort_key(name):
    return (name.casefold(), name)


def attack_id(obj):
    for ref in obj.get("external_references", []):
        if ref.get("source_name") == "mitre-attack" and ref.get("external_id"):
            return ref["external_id"]
    return None


def is_live(obj):
    return not obj.get("revoked", False) and not obj.get("x_mitre_deprecated", False)


def load_bundle(path):
    opener = gzip.open if path.endswith(".gz") else open
    with opener(path, "rt", encoding="utf-8") as f:
        bundle = json.load(f)
    if not isinstance(bundle, dict) or not isinstance(bundle.get("objects"), list):
        raise SystemExit(f"{path}: not a STIX bundle")
    return bundle["objects"]


def tactic_names(objects):
    names = {}
    for o in objects:
        if o.get("type") == "x-mitre-tactic" and is_live(o):
            names[o["x_mitre_shortname"]] = o["name"]
    return names


def technique_tactics(obj, names):
    phases = [p["phase_name"] for p in obj.get("kill_chain_phases", [])
              if p.get("kill_chain_name") == "mitre-attack"]
    rank = {t: i for i, t in enumerate(TACTIC_ORDER)}
    phases = sorted(set(phases), key=lambda p: (rank.get(p, len(rank)), p))
    return ", ".join(names.get(p, p) for p in phases) or None


def build_techniques(objects, names):
    """STIX id -> technique record of the baseline pack."""
    out = {}
    for o in objects:
        if o.get("type") != "attack-pattern" or not is_live(o):
            continue
        tid = attack_id(o)
        if not tid:
            continue
        rec = {"technique_id": tid, "technique_name": o["name"]}
        tactic = technique_tactics(o, names)
        if tactic:
            rec["tactic"] = tactic
        platforms = o.get("x_mitre_platforms") or []
        if platforms:
            rec["platform"] = ", ".join(platforms)
        if o.get("description"):
            rec["description"] = clean_text(o["description"])
        out[o["id"]] = rec
    return out


def build_software(objects):
    """STIX id -> (name, malware_type, aliases) for live malware and tools."""
    out = {}
    for o in objects:
        if o.get("type") in ("malware", "tool") and is_live(o):
            out[o["id"]] = (o["name"], o["type"], o.get("x_mitre_aliases") or [])
    return out


def pick_reference(rel):
    """The reference of a procedure: the source cited first in its text, else
    the first reference that has an address, else the first one."""
    refs = rel.get("external_references") or []
    if not refs:
        return None
    by_name = {r.get("source_name"): r for r in refs}
    for cited in CITATION.findall(rel.get("description", "")):
        if cited in by_name:
            return by_name[cited]
    return next((r for r in refs if r.get("url")), refs[0])


def normalize_alias(alias):
    # Same rule as the importer's alias_norm: one global owner per form.
    return " ".join(alias.lower().split())


def actor_aliases(obj, other_names):
    """The actor's names, its own first. An alias that is another actor's
    canonical name is left to that actor: alias forms have one owner in the
    whole database, and the first actor imported would otherwise take it."""
    seen, out = set(), []
    for alias in [obj["name"]] + list(obj.get("aliases") or []):
        norm = normalize_alias(alias)
        if norm and norm not in seen and norm not in other_names:
            seen.add(norm)
            out.append(alias)
    return out


def day_of(stamp):
    return stamp[:10] if isinstance(stamp, str) and stamp else None


def collect_uses(objects, actors, techniques, software):
    """Per actor STIX id: {technique STIX id: [relationship]} and {software id}."""
    tech_uses = {a: {} for a in actors}
    soft_uses = {a: set() for a in actors}
    for r in objects:
        if r.get("type") != "relationship" or r.get("relationship_type") != "uses" or not is_live(r):
            continue
        src, dst = r.get("source_ref"), r.get("target_ref")
        if src not in actors:
            continue
        if dst in techniques:
            tech_uses[src].setdefault(dst, []).append(r)
        elif dst in software:
            soft_uses[src].add(dst)
    return tech_uses, soft_uses


def build_procedures(name, uses, techniques):
    """The procedure records of one actor, one per distinct cleaned text."""
    out = {}
    for tstix, rels in uses.items():
        tid = techniques[tstix]["technique_id"]
        for r in rels:
            text = clean_text(r.get("description") or "")
            if not text or (tid, text) in out:
                continue
            rec = {"actor_name": name, "technique_id": tid, "procedure_text": text,
                   "context_type": "intrusion-set", "context_name": name}
            ref = pick_reference(r)
            if ref:
                for field, key in (("reference_name", "source_name"), ("reference_url", "url"),
                                   ("reference_external_id", "external_id")):
                    if ref.get(key):
                        rec[field] = ref[key]
            out[(tid, text)] = rec
    return [out[k] for k in sorted(out)]


def build_actor_packs(objects, techniques, software, pack_name):
    actors = {o["id"]: o for o in objects if o.get("type") == "intrusion-set" and is_live(o)}
    tech_uses, soft_uses = collect_uses(objects, actors, techniques, software)
    canonical = {normalize_alias(o["name"]) for o in actors.values()}
    actor_recs, links, procedures = [], [], []
    for stix in sorted(actors, key=lambda s: sort_key(actors[s]["name"])):
        o = actors[stix]
        name = o["name"]
        rec = {"mitre_id": attack_id(o), "canonical_name": name}
        if o.get("description"):
            rec["description"] = clean_text(o["description"])
        if o.get("primary_motivation"):
            rec["motivation"] = o["primary_motivation"]
        for field in ("first_seen", "last_seen"):
            if day_of(o.get(field)):
                rec[field] = day_of(o.get(field))
        rec["aliases"] = actor_aliases(o, canonical - {normalize_alias(name)})
        used = sorted(tech_uses[stix], key=lambda t: techniques[t]["technique_id"])
        rec["techniques"] = []
        for t in used:
            tech = {"technique_id": techniques[t]["technique_id"],
                    "technique_name": techniques[t]["technique_name"]}
            if techniques[t].get("tactic"):
                tech["tactic"] = techniques[t]["tactic"]
            rec["techniques"].append(tech)
            links.append({"actor_name": name, "technique_id": techniques[t]["technique_id"]})
        fams = sorted({software[s][:2] for s in soft_uses[stix]}, key=lambda f: sort_key(f[0]))
        rec["malware"] = [{"family_name": n, "malware_type": t} for n, t in fams]
        actor_recs.append(rec)
        procedures.extend(build_procedures(name, tech_uses[stix], techniques))
    return actor_recs, links, procedures


def read_words(path):
    """The dictionary's entries, case-folded; possessive forms ("Milan's") add nothing."""
    with open(path, encoding="utf-8") as f:
        return {w.strip().casefold() for w in f if w.strip() and not w.strip().endswith("'s")}


def corpus_documents(dirs):
    """The text of every regular file (gzip-compressed or not) below `dirs`,
    lower-cased, in a fixed order; binary files are skipped."""
    for top in dirs:
        for root, subdirs, files in os.walk(top):
            subdirs.sort()
            for name in sorted(files):
                path = os.path.join(root, name)
                if os.path.islink(path) or not os.path.isfile(path):
                    continue
                try:
                    opener = gzip.open if name.endswith(".gz") else open
                    with opener(path, "rb") as f:
                        raw = f.read()
                except OSError:
                    continue
                if b"\0" in raw[:4096]:
                    continue
                yield raw.decode("utf-8", "replace").lower()


def corpus_hits(names, dirs):
    """For each name, the number of corpus documents that hold it as a whole
    word in any case, as tagging would find it."""
    single = {n.casefold() for n in names if WORD.fullmatch(n)}
    # Names with blanks or punctuation, with a word of theirs that a document
    # must hold before it is searched.
    phrases = {}
    for n in names:
        words = WORD.findall(n.casefold())
        if not WORD.fullmatch(n) and words:
            phrases[n.casefold()] = words[0]
    hits = {}
    for text in corpus_documents(dirs):
        tokens = set(WORD.findall(text))
        for token in tokens & single:
            hits[token] = hits.get(token, 0) + 1
        for phrase, first_word in phrases.items():
            if first_word not in tokens:
                continue
            start = text.find(phrase)
            while start >= 0:
                end = start + len(phrase)
                before = text[start - 1] if start > 0 else " "
                after = text[end] if end < len(text) else " "
                # The whole-word anchors of tagging bind only next to a word character.
                if not ((WORD.match(phrase[0]) and WORD.match(before)) or
                        (WORD.match(phrase[-1]) and WORD.match(after))):
                    hits[phrase] = hits.get(phrase, 0) + 1
                    break
                start = text.find(phrase, start + 1)
    return hits


def screened_names(software, words_path, corpus_dirs):
    """The case-folded family names and aliases that tagging must not match:
    the curated list, every entry of the dictionary, and every name found in
    at least CORPUS_MIN_DOCUMENTS documents of the general-text corpus."""
    names = {n.strip() for name, _, aliases in software.values() for n in [name] + list(aliases) if n.strip()}
    names.update(BUILTIN_FAMILIES)
    words = read_words(words_path)
    hits = corpus_hits(names, corpus_dirs)
    out = set(GENERIC_FAMILY_NAMES)
    for n in names:
        key = n.casefold()
        if key in words or hits.get(key, 0) >= CORPUS_MIN_DOCUMENTS:
            out.add(key)
    return out


def family_aliases(name, aliases, screened):
    seen, out = {name.casefold()}, []
    for alias in aliases:
        key = alias.strip().casefold()
        if key and key not in seen and key not in screened:
            seen.add(key)
            out.append(alias.strip())
    return out


def build_families(software, source_pack, screened):
    """The family pack, and the names it keeps from tagging."""
    entries, dropped, known = {}, set(), set()
    for name, mtype, aliases in software.values():
        rec = {"name": name}
        kept = family_aliases(name, aliases, screened)
        dropped.update(a.strip() for a in aliases if a.strip().casefold() in screened)
        if kept:
            rec["aliases"] = kept
        rec["malware_type"] = mtype
        rec["source_pack"] = source_pack
        if name.strip().casefold() in screened:
            rec["match_name"] = False
            dropped.add(name.strip())
        entries[sort_key(name)] = rec
        known.update(a.casefold() for a in [name] + kept)
    for name in BUILTIN_FAMILIES:
        if name.casefold() not in known:
            rec = {"name": name, "source_pack": BUILTIN_SOURCE}
            if name.casefold() in screened:
                rec["match_name"] = False
                dropped.add(name)
            entries[sort_key(name)] = rec
            known.add(name.casefold())
    return [entries[k] for k in sorted(entries)], sorted(dropped, key=sort_key)


def dumps(value):
    return json.dumps(value, ensure_ascii=False, separators=(",", ":"))


def write_pack(path, root_fields, lists):
    head = "{" + "".join(dumps(k) + ":" + dumps(v) + "," for k, v in root_fields)
    body = []
    for key, items in lists:
        body.append(dumps(key) + ":[\n" + ",\n".join(dumps(x) for x in items) + "\n]")
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write(head + ",\n".join(body) + "}\n")


def write_list(path, items):
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write("[\n" + ",\n".join(dumps(x) for x in items) + "\n]\n")


def alias_clashes(actors):
    owner, clashes = {}, []
    for a in actors:
        for alias in a["aliases"]:
            norm = normalize_alias(alias)
            if norm in owner and owner[norm] != a["canonical_name"]:
                clashes.append(f"{alias} ({a['canonical_name']}; kept by {owner[norm]})")
            owner.setdefault(norm, a["canonical_name"])
    return clashes


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("bundle", help="ATT&CK Enterprise STIX bundle (.json or .json.gz)")
    ap.add_argument("--out", default=os.path.join(here, "..", "assets", "reference"))
    ap.add_argument("--pack-name", default="mitre-attack-enterprise-18.1",
                    help="pack_name of the actor pack and source_pack of the families")
    ap.add_argument("--words", default=DEFAULT_WORDS,
                    help="dictionary of English words and place names, one per line (Debian wamerican)")
    ap.add_argument("--corpus", action="append",
                    help="folder of general text for the screening (repeatable; default: "
                         + ", ".join(DEFAULT_CORPUS) + ")")
    args = ap.parse_args(argv)

    objects = load_bundle(args.bundle)
    techniques = build_techniques(objects, tactic_names(objects))
    software = build_software(objects)
    actors, links, procedures = build_actor_packs(objects, techniques, software, args.pack_name)
    screened = screened_names(software, args.words, args.corpus or DEFAULT_CORPUS)
    families, dropped = build_families(software, args.pack_name, screened)

    os.makedirs(args.out, exist_ok=True)
    write_pack(os.path.join(args.out, "actors_mitre_baseline.json"),
               [("pack_name", args.pack_name)], [("actors", actors)])
    tech_list = sorted(techniques.values(), key=lambda t: t["technique_id"])
    write_pack(os.path.join(args.out, "mitre_tech_baseline.json"), [],
               [("techniques", tech_list), ("actor_techniques", links),
                ("actor_technique_procedures", procedures)])
    write_list(os.path.join(args.out, "malware_families.json"), families)
    license_src = os.path.join(os.path.dirname(os.path.abspath(args.bundle)), "LICENSE.txt")
    if os.path.isfile(license_src):
        shutil.copyfile(license_src, os.path.join(args.out, "LICENSE-ATTACK.txt"))

    print(f"actors {len(actors)}, techniques {len(tech_list)} "
          f"({sum('.' in t['technique_id'] for t in tech_list)} sub-techniques), "
          f"actor-technique links {len(links)}, procedures {len(procedures)}, "
          f"families {len(families)}")
    print("names kept from tagging as ordinary words: " + ", ".join(dropped))
    for clash in alias_clashes(actors):
        print("alias owned by an earlier actor: " + clash)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
