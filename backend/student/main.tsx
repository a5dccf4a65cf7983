import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./App";
import { studentClient } from "./client";
import "./student.css";

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <App client={studentClient()} />
  </StrictMode>,
);
