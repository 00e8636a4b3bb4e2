# Container image of the function: a build stage from Debian 12's packages,
# then a final stage that holds only the static binary.
#
# The build stage runs scripts/static-build.sh, the same script that builds
# the static binary on a developer machine and checks that it runs in an
# empty root, so what this recipe builds is what that script has tested.
FROM debian:12 AS build
RUN apt-get update && apt-get install -y --no-install-recommends \
      ca-certificates cmake make g++ pkg-config libre2-dev libgtest-dev \
      libgmock-dev libbenchmark-dev util-linux coreutils binutils \
    && rm -rf /var/lib/apt/lists/*
COPY . /src
RUN /src/scripts/static-build.sh

FROM scratch
COPY --from=build /src/build-static/src/add-application /add-application
ENTRYPOINT ["/add-application"]
