# Container image of the function: a build stage from Debian 12's packages,
# then a final stage that holds only the static binary.
#
# The build stage runs scripts/static-build.sh, the same script that builds
# the static binary on a developer machine and checks that it runs in an
# empty root. BASE_IMAGE names the build stage's Debian 12 image; our CI
# builds on a local one (scripts/container-build.sh).
ARG BASE_IMAGE=debian:12
FROM ${BASE_IMAGE} AS build
RUN apt-get update && apt-get install -y --no-install-recommends \
      ca-certificates cmake make g++ pkg-config libre2-dev libgtest-dev \
      libgmock-dev libbenchmark-dev util-linux coreutils binutils \
    && rm -rf /var/lib/apt/lists/*
COPY . /src
RUN /src/scripts/static-build.sh

FROM scratch
COPY --from=build /src/build-static/src/add-application /add-application
ENTRYPOINT ["/add-application"]
