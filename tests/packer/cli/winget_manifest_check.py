#!/usr/bin/env python3
"""Validates a WinGet installer manifest written by `pellmor-pack manifest`
against the rules of WinGet's installer-manifest schema 1.12.0: the required
fields, the enumerations, the patterns and lengths of the fields the manifest
uses, copied here from the published definitions (schemas/JSON/manifests/
v1.12.0/manifest.installer.1.12.0.json of winget-cli). Unknown field names are
refused too, so a misspelt field fails. Then the values this package must have.

Usage: winget_manifest_check.py MANIFEST SHA256 ARCH ADMIN(0|1) ID VERSION URL
"""
import sys

import jsonschema
import yaml

RETURN_RESPONSES = [
    "packageInUse", "packageInUseByApplication", "installInProgress", "fileInUse", "missingDependency",
    "diskFull", "insufficientMemory", "invalidParameter", "noNetwork", "contactSupport",
    "rebootRequiredToFinish", "rebootRequiredForInstall", "rebootInitiated", "cancelledByUser",
    "alreadyInstalled", "downgrade", "blockedByPolicy", "systemNotSupported", "custom",
]
SWITCH = {"type": ["string", "null"], "minLength": 1, "maxLength": 512}
URL = {"type": "string", "pattern": "^([Hh][Tt][Tt][Pp][Ss]?)://.+$", "maxLength": 2048}
INSTALLER_TYPE = {"type": ["string", "null"], "enum": [
    "msix", "msi", "appx", "exe", "zip", "inno", "nullsoft", "wix", "burn", "pwa", "portable", "font"]}
SCOPE = {"type": ["string", "null"], "enum": ["user", "machine"]}
INSTALL_MODES = {"type": ["array", "null"], "maxItems": 3, "uniqueItems": True,
                 "items": {"type": "string", "enum": ["interactive", "silent", "silentWithProgress"]}}
SWITCHES = {"type": "object", "additionalProperties": False, "properties": {
    name: dict(SWITCH, maxLength=2048 if name == "Custom" else 512)
    for name in ["Silent", "SilentWithProgress", "Interactive", "InstallLocation", "Log", "Upgrade", "Custom",
                 "Repair"]}}
RETURN_CODES = {"type": ["array", "null"], "maxItems": 128, "items": {
    "type": "object", "additionalProperties": False,
    "required": ["InstallerReturnCode", "ReturnResponse"],
    "properties": {
        "InstallerReturnCode": {"type": "integer", "not": {"enum": [0]}, "minimum": -2147483648,
                                "maximum": 4294967295},
        "ReturnResponse": {"type": "string", "enum": RETURN_RESPONSES},
        "ReturnResponseUrl": URL,
    }}}
ELEVATION = {"type": ["string", "null"], "enum": ["elevationRequired", "elevationProhibited", "elevatesSelf"]}
SHARED = {  # fields allowed both at the root and in an installer
    "InstallerType": INSTALLER_TYPE, "Scope": SCOPE, "InstallModes": INSTALL_MODES,
    "InstallerSwitches": SWITCHES, "ExpectedReturnCodes": RETURN_CODES, "ElevationRequirement": ELEVATION,
}
INSTALLER = {"type": "object", "additionalProperties": False,
             "required": ["Architecture", "InstallerUrl", "InstallerSha256"],
             "properties": dict(SHARED, **{
                 "Architecture": {"type": "string", "enum": ["x86", "x64", "arm", "arm64", "neutral"]},
                 "InstallerUrl": URL,
                 "InstallerSha256": {"type": "string", "pattern": "^[A-Fa-f0-9]{64}$"},
             })}
SCHEMA = {
    "type": "object", "additionalProperties": False,
    "required": ["PackageIdentifier", "PackageVersion", "Installers", "ManifestType", "ManifestVersion"],
    "properties": dict(SHARED, **{
        "PackageIdentifier": {
            "type": "string", "maxLength": 128,
            "pattern": r'^[^\.\s\\/:\*\?"<>\|\x01-\x1f]{1,32}(\.[^\.\s\\/:\*\?"<>\|\x01-\x1f]{1,32}){1,7}$'},
        "PackageVersion": {"type": "string", "maxLength": 128, "pattern": r'^[^\\/:\*\?"<>\|\x01-\x1f]+$'},
        "Installers": {"type": "array", "minItems": 1, "maxItems": 1024, "items": INSTALLER},
        "ManifestType": {"type": "string", "const": "installer"},
        "ManifestVersion": {"type": "string", "pattern": r"^(0|[1-9][0-9]{0,3}|[1-5][0-9]{4}|6[0-4][0-9]{3}|"
                            r"65[0-4][0-9]{2}|655[0-2][0-9]|6553[0-5])(\.(0|[1-9][0-9]{0,3}|[1-5][0-9]{4}|"
                            r"6[0-4][0-9]{3}|65[0-4][0-9]{2}|655[0-2][0-9]|6553[0-5])){2}$"},
    }),
}


def main():
    path, sha, arch, admin, ident, version, url = sys.argv[1:8]
    with open(path, encoding="utf-8") as f:
        manifest = yaml.safe_load(f)
    jsonschema.validate(manifest, SCHEMA)
    expected = {
        "PackageIdentifier": ident, "PackageVersion": version, "InstallerType": "exe",
        "ManifestType": "installer", "ManifestVersion": "1.12.0",
        "InstallModes": ["interactive", "silent", "silentWithProgress"],
        "InstallerSwitches": {"Silent": "/Q", "SilentWithProgress": "/passive", "Log": '/LOG="<LOGPATH>"'},
        "Scope": "machine" if admin == "1" else "user",
        "Installers": [{"Architecture": arch, "InstallerUrl": url, "InstallerSha256": sha.upper()}],
    }
    problems = [f"{key}: {manifest.get(key)!r}, expected {value!r}"
                for key, value in expected.items() if manifest.get(key) != value]
    if (manifest.get("ElevationRequirement") == "elevationRequired") != (admin == "1"):
        problems.append(f"ElevationRequirement: {manifest.get('ElevationRequirement')!r} for admin={admin}")
    codes = {c["InstallerReturnCode"]: c["ReturnResponse"] for c in manifest.get("ExpectedReturnCodes", [])}
    want = {1602: "cancelledByUser", 1639: "invalidParameter", 112: "diskFull"}
    for code, response in want.items():
        if codes.get(code) != response:
            problems.append(f"ExpectedReturnCodes {code}: {codes.get(code)!r}, expected {response!r}")
    for code in (740, 1603):
        if code not in codes:
            problems.append(f"ExpectedReturnCodes lacks {code}")
    for p in problems:
        print("manifest:", p, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
