#!/usr/bin/env bash
# Builds every piece: the front end, the student site, the mail service, the gateway of the local
# backend and the desktop shell
# (which embeds the front end, so it comes last). Each step only redoes what changed.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
cd "$REPO_ROOT"

if [ ! -f config/build-settings.json ]; then
  say "Writing the local build settings"
  npm run --silent setup:env
fi
say "Building the front end"
npm run --silent build:web
say "Building the student site and the report e-mail service"
npm run --silent build:student
npm run --silent build:mail
say "Building the local backend's gateway"
bash scripts/build-gateway.sh
say "Building the desktop shell"
bash scripts/build-shell.sh
