#!/bin/sh
# Regenerates the certificates, keys and OCSP responses of the authentic-time
# package tests. CI uses the committed files; run this by hand only when the
# material must change (it needs the openssl command-line tool).
#
# Every certificate is valid from 2026-01-01 on; the tests validate at
# 2030-01-01. OCSP responses carry the time of generation as thisUpdate, so
# regenerate before 2030 and keep the tests' validation time after it.
set -eu
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

START=20260101000000Z
END=20400101000000Z

cat > "$work/ca.cnf" <<CNF
[ ca ]
default_ca = ca_default
[ ca_default ]
database = \$ENV::CADB
new_certs_dir = $work
serial = \$ENV::CASERIAL
default_md = sha256
policy = policy_any
unique_subject = no
copy_extensions = none
[ policy_any ]
commonName = optional
organizationName = optional
[ v3_root ]
basicConstraints = critical, CA:true
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[ v3_inter ]
basicConstraints = critical, CA:true, pathlen:0
keyUsage = critical, keyCertSign, cRLSign, digitalSignature
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[ v3_leaf ]
basicConstraints = critical, CA:false
keyUsage = critical, digitalSignature
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
CNF

key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1" 2>/dev/null; }

# ca <name> <subject> <issuer-name|self> <extension> [start] [end]
ca() {
    name=$1 subj=$2 issuer=$3 ext=$4 start=${5:-$START} end=${6:-$END}
    [ -f "$name.key.pem" ] || key "$name.key.pem"
    openssl req -new -key "$name.key.pem" -subj "$subj" -out "$work/$name.csr" 2>/dev/null
    if [ "$issuer" = self ]; then
        : > "$work/$name.db"; echo 1000 > "$work/$name.serial"
        CADB="$work/$name.db" CASERIAL="$work/$name.serial" openssl ca -batch -notext \
            -config "$work/ca.cnf" -selfsign -keyfile "$name.key.pem" -in "$work/$name.csr" \
            -extensions "$ext" -startdate "$start" -enddate "$end" -out "$name.pem" 2>/dev/null
    else
        CADB="$work/$issuer.db" CASERIAL="$work/$issuer.serial" openssl ca -batch -notext \
            -config "$work/ca.cnf" -cert "$issuer.pem" -keyfile "$issuer.key.pem" -in "$work/$name.csr" \
            -extensions "$ext" -startdate "$start" -enddate "$end" -out "$name.pem" 2>/dev/null
        : > "$work/$name.db"; echo 2000 > "$work/$name.serial"
    fi
}

# ocsp <cert> <issuer> <out> [index]: a response signed by the issuer itself.
ocsp() {
    openssl ocsp -index "${4:-$work/$2.db}" -rsigner "$2.pem" -rkey "$2.key.pem" -CA "$2.pem" \
        -issuer "$2.pem" -cert "$1.pem" -ndays 7300 -respout "$3" >/dev/null 2>&1
}

rm -f ./*.pem ./*.der

ca root "/O=HORA Test/CN=HORA Test Root" self v3_root
ca inter "/O=HORA Test/CN=HORA_CUATCA_01" root v3_inter
ca leaf "/O=HORA Test/CN=Authentic Time" inter v3_leaf
ca direct "/O=HORA Test/CN=Authentic Time" root v3_leaf
ca wrongcn "/O=HORA Test/CN=Time Server" root v3_leaf
ca nocn "/O=HORA Test" root v3_leaf
ca expired "/O=HORA Test/CN=Authentic Time" root v3_leaf 20260101000000Z 20291231000000Z
ca notyet "/O=HORA Test/CN=Authentic Time" root v3_leaf 20310101000000Z "$END"
ca revoked "/O=HORA Test/CN=Authentic Time" root v3_leaf
ca foreign "/O=Other/CN=Other Root" self v3_root
ca alien "/O=Other/CN=Authentic Time" foreign v3_leaf

ocsp inter root inter.ocsp.der
ocsp leaf inter leaf.ocsp.der
ocsp direct root direct.ocsp.der
ocsp wrongcn root wrongcn.ocsp.der
ocsp nocn root nocn.ocsp.der
ocsp expired root expired.ocsp.der
ocsp notyet root notyet.ocsp.der
ocsp alien foreign alien.ocsp.der

# "unknown": the root answers for a certificate its database does not list.
: > "$work/empty.db"
ocsp direct root direct.unknown.ocsp.der "$work/empty.db"

# "revoked": the root's database marks the certificate revoked.
CADB="$work/root.db" CASERIAL="$work/root.serial" openssl ca -config "$work/ca.cnf" \
    -cert root.pem -keyfile root.key.pem -revoke revoked.pem -crl_reason keyCompromise 2>/dev/null
ocsp revoked root revoked.ocsp.der

# Responses without any certificate status: OCSPResponse { responseStatus }.
printf '\060\003\012\001\003' > trylater.ocsp.der
printf '\060\003\012\001\006' > unauthorized.ocsp.der

# Only the keys that sign test packages are kept.
for f in ./*.key.pem; do
    case "$f" in ./leaf.key.pem|./direct.key.pem|./alien.key.pem|./expired.key.pem) ;; *) rm -f "$f" ;; esac
done
