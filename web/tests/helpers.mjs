import { fileURLToPath } from "node:url";

export const distDir = process.env.QUORVANE_DIST ?? fileURLToPath(new URL("../../dist", import.meta.url));
