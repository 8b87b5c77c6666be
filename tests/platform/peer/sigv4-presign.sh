#!/bin/sh
# An independent presigned-GET signer for the SigV4 tests: the canonical query, canonical request,
# string to sign and HMAC-SHA256 key chain worked out with OpenSSL's command line alone.
#   sigv4-presign.sh ACCESS_KEY SECRET HOST PATH TIMESTAMP REGION SERVICE EXPIRES
# Prints the https address. The arguments are test values, never a real key pair.
set -eu
access=$1 secret=$2 host=$3 path=$4 stamp=$5 region=$6 service=$7 expires=$8
day=$(printf '%s' "$stamp" | cut -c1-8)
scope="$day/$region/$service/aws4_request"
# The credential's slashes are the only characters here that need encoding.
credential=$(printf '%s/%s' "$access" "$scope" | sed 's|/|%2F|g')
query="X-Amz-Algorithm=AWS4-HMAC-SHA256&X-Amz-Credential=$credential&X-Amz-Date=$stamp&X-Amz-Expires=$expires&X-Amz-SignedHeaders=host"
nl='
'
request="GET${nl}${path}${nl}${query}${nl}host:${host}${nl}${nl}host${nl}UNSIGNED-PAYLOAD"
request_hash=$(printf '%s' "$request" | openssl dgst -sha256 -r | cut -d' ' -f1)
to_sign="AWS4-HMAC-SHA256${nl}${stamp}${nl}${scope}${nl}${request_hash}"
hmac() { # key (hex), message -> hex
    printf '%s' "$2" | openssl dgst -sha256 -mac HMAC -macopt "hexkey:$1" -r | cut -d' ' -f1
}
key=$(printf 'AWS4%s' "$secret" | od -An -v -tx1 | tr -d ' \n')
key=$(hmac "$key" "$day")
key=$(hmac "$key" "$region")
key=$(hmac "$key" "$service")
key=$(hmac "$key" "aws4_request")
signature=$(hmac "$key" "$to_sign")
printf 'https://%s%s?%s&X-Amz-Signature=%s\n' "$host" "$path" "$query" "$signature"
